#pragma once
// Readers that turn a sound file into one block of PCM samples for OpenAL.
//
// Each reader takes a file path and three out-parameters and answers a heap block of sample bytes, which the caller
// frees with free(); null means failure, and then no out-parameter is written. Samples are interleaved (left, right),
// 8-bit samples unsigned as wave files store them, 16-bit samples signed little-endian.
//   size:   number of sample bytes in the block
//   format: 0x1100 mono 8-bit, 0x1101 mono 16-bit, 0x1102 stereo 8-bit, 0x1103 stereo 16-bit (the OpenAL formats)
//   rate:   the file's sample rate in hertz, truncated

#include <cstdint>
#include <string>

// Wave files (extension "wav" in any case, or no extension) are read as stored; every other file is decoded.
void* CDReadAudioFileForOpenAL(const std::string& path, uint32_t* size, int32_t* format, int32_t* rate);

// An uncompressed little-endian RIFF WAVE file of 8- or 16-bit linear PCM, mono or stereo, its bytes unchanged.
void* CDReadPCMWaveFile(const std::string& path, uint32_t* size, int32_t* format, int32_t* rate);

// Any file libsndfile decodes, mono or stereo, converted to 16-bit samples at the file's own rate.
void* CDReadConvertedAudioFile(const std::string& path, uint32_t* size, int32_t* format, int32_t* rate);
