#include "host/font_selection.h"

#include <fontconfig/fontconfig.h>

namespace zarn::host {
namespace {

// fontconfig widths: 50 ultra- … 87 semi-condensed, 100 normal, 113 … 200 expanded;
// weights: 0 thin, 40 extralight, 50 light, 55 demilight, 75 book, 80 regular,
// 100 medium, 180 semibold, 200 bold, 205 extrabold, 210 black.
constexpr const char kRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern><patelt name="width"><int>50</int></patelt></pattern>
      <pattern><patelt name="width"><int>63</int></patelt></pattern>
      <pattern><patelt name="width"><int>75</int></patelt></pattern>
      <pattern><patelt name="width"><int>87</int></patelt></pattern>
      <pattern><patelt name="width"><int>113</int></patelt></pattern>
      <pattern><patelt name="width"><int>125</int></patelt></pattern>
      <pattern><patelt name="width"><int>150</int></patelt></pattern>
      <pattern><patelt name="width"><int>200</int></patelt></pattern>
      <pattern><patelt name="weight"><int>0</int></patelt></pattern>
      <pattern><patelt name="weight"><int>40</int></patelt></pattern>
      <pattern><patelt name="weight"><int>50</int></patelt></pattern>
      <pattern><patelt name="weight"><int>55</int></patelt></pattern>
      <pattern><patelt name="weight"><int>205</int></patelt></pattern>
      <pattern><patelt name="weight"><int>210</int></patelt></pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
)";

} // namespace

bool applyFontSelection()
{
    FcConfig *config = FcInitLoadConfig();
    if (!config)
        return false;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kRules), FcTrue) || !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return false;
    }
    const bool ok = FcConfigSetCurrent(config);
    FcConfigDestroy(config); // the current configuration holds its own reference
    return ok;
}

} // namespace zarn::host
