/*
 * Sets up one channel's engine, then runs it over each block in place.
 */
#include "cli/channel_inverter.h"

ChannelInverter::ChannelInverter(int point, std::optional<int> highpass)
    : point_(point), highpass_(highpass) {
  // Whole division: points 2560 to 2564 all give 512.
  inverter_.InvIndex = static_cast<std::int16_t>(point / 5);
  inverter_.InitNSP();
  inverter_.InvOn = true;
  inverter_.HPFOn = highpass.has_value();
}

void ChannelInverter::Invert(std::span<short, kBlockSamples> block) {
  inverter_.WaveInData(reinterpret_cast<char*>(block.data()), kBlockBytes);
}
