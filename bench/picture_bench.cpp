// A picture of the conversion area's size, thresholded and packed into the
// 2.9-inch frame, as the Refresh Tag dialog does when the threshold moves.
#include <benchmark/benchmark.h>

#include <vector>

#include "picture/picture_conversion.h"

namespace shelvane {
namespace {

RgbRaster Gradient(int width, int height) {
  RgbRaster raster = FilledRaster(width, height, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &raster.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(x * 255 / width);
      px[1] = static_cast<uint8_t>(y * 255 / height);
      px[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  return raster;
}

void BM_ConvertAndPack(benchmark::State& state) {
  const RgbRaster source = Gradient(kConversionWidth, kConversionHeight);
  std::vector<uint8_t> frame(kTagImageFrameSize);
  int threshold = 100;
  for (auto _ : state) {
    const MonoRaster preview = ConvertPicture(source, threshold);
    PackTagImage(preview, frame);
    benchmark::DoNotOptimize(frame.data());
    threshold = threshold == 100 ? 160 : 100;  // two positions of the track bar
  }
}
BENCHMARK(BM_ConvertAndPack)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shelvane
