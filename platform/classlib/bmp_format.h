#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

// Reading Windows bitmaps into pictures in the screen's format (32-bit RGB).
// Understood: 4-bit and 8-bit palette pixels, uncompressed or (8-bit) RLE8
// compressed, bottom-up or top-down. Anything else, or data that ends too
// early, raises EInvalidGraphic; nothing outside the given bytes is read.

// A device-independent bitmap as a bitmap resource holds it: the info header,
// the colour table and the pixels, one straight after the other.
QImage DecodeDib(QByteArrayView dib);

// A BMP file: the file header, then the info header and colour table, with the
// pixels where the file header says they start.
QImage DecodeBmpFile(QByteArrayView file);

// One of the program's own bitmap resources, by its resource name, at the
// picture's own size. A name the program does not carry raises EResNotFound.
QImage LoadBitmapResource(const QString& name);
