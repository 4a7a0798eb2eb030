#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small, valid pictures made in code, so the simulator's picture hosts serve
// real bytes that any decoder accepts. Each picture is 16 x 16 pixels; its
// colours follow from `variant`, so different addresses get different bytes.
namespace velmora::sim {

enum class PictureType { Jpeg, Png, Gif, Bmp };

// The type an address names by its extension (".jpg", ".png", ".gif",
// ".bmp", ignoring case; anything else is JPEG).
PictureType PictureTypeOfPath(std::string_view path);
const char* ContentTypeOf(PictureType type);

std::string MakePicture(PictureType type, std::uint64_t variant);

std::string MakeJpeg(std::uint64_t variant);  // baseline, grey scale
std::string MakePng(std::uint64_t variant);   // RGB, stored deflate blocks
std::string MakeGif(std::uint64_t variant);   // GIF89a, 4-colour palette
std::string MakeBmp(std::uint64_t variant);   // 24-bit, bottom-up

}  // namespace velmora::sim
