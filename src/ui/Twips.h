#pragma once

namespace quillfern {

// Window measures are given in twips (1/1440 inch): 15 twips a pixel at 96 dots per inch.
constexpr int TwipsToPixels(int twips, int dpi = 96)
{
    return (twips * dpi + 720) / 1440;
}

constexpr int PixelsToTwips(int pixels, int dpi = 96)
{
    return (pixels * 1440 + dpi / 2) / dpi;
}

} // namespace quillfern
