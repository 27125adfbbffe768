#!/usr/bin/env python3
"""Writes the main window's description, Form1, in the class library's text
form format, with the digit strip carried in each readout as binary data
(a 32-bit little-endian byte count, then the BMP file).

Usage: make_window_description.py <digits.bmp> <out: Form1>
"""
import struct
import sys

WINDOW = """\
object Form1: TForm1
  Left = 52
  Top = 317
  BorderStyle = bsSingle
  Caption = 'Mirrotone V0.2'
  ClientHeight = 111
  ClientWidth = 394
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OnClose = FormEnd
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object InvLED: TALed
    Left = 48
    Top = 22
    Width = 22
    Height = 22
    Hint = 'Switch inverter On/Off'
    TrueColor = clRed
    FalseColor = clBlack
    Blink = False
    Interval = 500
    LEDStyle = LEDLarge
    ShowHint = True
    OnClick = SwitchInv
  end
  object Label2: TLabel
    Left = 10
    Top = 26
    Width = 27
    Height = 13
    Caption = 'Invert'
  end
  object HPFLed: TALed
    Left = 48
    Top = 72
    Width = 22
    Height = 22
    Hint = 'Switch Highpass On/Off'
    TrueColor = clRed
    FalseColor = clBlack
    Blink = False
    LEDStyle = LEDLarge
    ShowHint = True
    OnClick = SwitchHPF
  end
  object LPF: TLabel
    Left = 10
    Top = 76
    Width = 21
    Height = 13
    Caption = 'HPF'
  end
  object Label1: TLabel
    Left = 176
    Top = 26
    Width = 13
    Height = 13
    Caption = 'Hz'
  end
  object Label3: TLabel
    Left = 176
    Top = 76
    Width = 13
    Height = 13
    Caption = 'Hz'
  end
  object Rate: TTrackBar
    Left = 194
    Top = 18
    Width = 200
    Height = 25
    Hint = 'Adjust Point of Inversion'
    ParentShowHint = False
    ShowHint = True
    Min = 1000
    Max = 5100
    Position = 4200
    Orientation = trHorizontal
    Frequency = 1
    SelStart = 0
    SelEnd = 0
    TickMarks = tmBottomRight
    TickStyle = tsNone
    TabOrder = 0
    OnChange = ChangeRate
  end
  object RateDisp: TLumDigital
    Left = 88
    Top = 14
    Width = 81
    Height = 37
    Hint = 'Point of Inversion'
    ParentShowHint = False
    ShowHint = True
    BevelInner = bvLowered
    BevelOuter = bvLowered
    BevelWidth = 3
    Caption = 'RateDisp'
    Color = clBlack
    TabOrder = 1
    Numbers.Data = {
{strip}}
    NumberWidth = 16
    FormatWidth = 4
  end
  object HPFDisp: TLumDigital
    Left = 88
    Top = 64
    Width = 81
    Height = 37
    Hint = 'Highpass Cutoff Frequency'
    ParentShowHint = False
    ShowHint = True
    BevelInner = bvLowered
    BevelOuter = bvLowered
    BevelWidth = 3
    Color = clBlack
    TabOrder = 2
    Numbers.Data = {
{strip}}
    NumberWidth = 16
    Value = 100
    FormatWidth = 4
  end
  object HPFRate: TTrackBar
    Left = 194
    Top = 68
    Width = 200
    Height = 25
    Hint = 'Adjust Highpass Cutoff Frequency'
    ParentShowHint = False
    ShowHint = True
    Min = 50
    Max = 1500
    Position = 100
    Orientation = trHorizontal
    Frequency = 5
    SelStart = 0
    SelEnd = 0
    TickMarks = tmBottomRight
    TickStyle = tsNone
    TabOrder = 3
    OnChange = ChangeHPFRate
  end
  object WaveIn: TEnhWaveIn
    samples = 11025
    SampleBits = 16
    MaxBuffers = 3
    BufferSize = 1024
    OnOpen = InitNSP
    OnData = WaveInData
  end
  object WaveOut: TEnhWaveOut
    samples = 11025
    SampleBits = 16
  end
end
"""


def hex_lines(data, indent="      ", width=32):
    return "".join(indent + data[i:i + width].hex().upper() + "\n"
                   for i in range(0, len(data), width)).rstrip("\n")


def main():
    with open(sys.argv[1], "rb") as picture:
        bmp = picture.read()
    strip = hex_lines(struct.pack("<I", len(bmp)) + bmp)
    with open(sys.argv[2], "w", newline="\n") as out:
        out.write(WINDOW.replace("{strip}", strip))


if __name__ == "__main__":
    main()
