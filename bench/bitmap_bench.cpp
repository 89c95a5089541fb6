// The bitmap toolkit on a whole A4 page at 600 dpi (4,960 x 7,016): grey
// conversion, screening (with each instruction set) and scaling, each next
// to a memcpy of the same grey page so the ratios can be read off one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <support/bitmap.h>

namespace {

constexpr LONG kWidth = 4960;
constexpr LONG kHeight = 7016;
constexpr size_t kGreyBytes = static_cast<size_t>(kWidth) * kHeight;

// A page with smooth areas and noise: every threshold comparison and every
// scaling weight gets used.
const std::vector<BYTE>& GreyPage() {
  static std::vector<BYTE> page = [] {
    std::vector<BYTE> p(kGreyBytes);
    std::mt19937 rng(1);
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x)
        p[static_cast<size_t>(y) * kWidth + x] = static_cast<BYTE>((x / 20 + y / 27 + (rng() & 15)) & 255);
    return p;
  }();
  return page;
}

void BM_MemcpyGreyPage(benchmark::State& state) {
  const std::vector<BYTE>& src = GreyPage();
  std::vector<BYTE> dst(kGreyBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kGreyBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGreyBytes));
}

void BM_ImageToGray24(benchmark::State& state) {
  std::vector<BYTE> rgb(kGreyBytes * 3);
  const std::vector<BYTE>& g = GreyPage();
  for (size_t i = 0; i < kGreyBytes; ++i) rgb[3 * i] = g[i], rgb[3 * i + 1] = static_cast<BYTE>(g[i] ^ 0x55), rgb[3 * i + 2] = static_cast<BYTE>(255 - g[i]);
  std::vector<BYTE> out(kGreyBytes);
  for (auto _ : state) {
    iBitmap_ImageToGray(rgb.data(), out.data(), nullptr, kWidth, kHeight, kWidth * 3, kWidth, 24);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGreyBytes));
}

void BM_GrayToHalftone(benchmark::State& state) {
  BYTE cell[HALFTONE_MAX_CELL_BYTES];
  DWORD cw = 0, ch = 0;
  MISC_GetHalftoneTable(static_cast<DWORD>(state.range(0)), &cw, &ch, cell, sizeof(cell));
  std::vector<BYTE> page(kGreyBytes);
  int level = iBitmap_SetVectorLevel(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(page.data(), GreyPage().data(), kGreyBytes);  // screening works in place
    state.ResumeTiming();
    iBitmap_GrayToHalftone(page.data(), cell, static_cast<LONG>(cw), static_cast<LONG>(ch), 0, kWidth, kHeight);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGreyBytes));
  static const char* const kLevels[] = {"plain", "sse2", "avx2", "avx512"};
  state.SetLabel(kLevels[level]);
  iBitmap_SetVectorLevel(IBMP_VECTOR_AVX512);
}

// Whole page in one call, as the page processing scales it.
void BM_ScaleProcess(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0)) / 1000;
  const LONG tw = static_cast<LONG>(kWidth * rate), th = static_cast<LONG>(kHeight * rate + 2);
  std::vector<BYTE> out(static_cast<size_t>(tw) * th);
  for (auto _ : state) {
    iBitmap work{};
    iBitmap_ScaleProcess(&work, GreyPage().data(), kWidth, kHeight, kHeight, out.data(), tw, rate, rate, 8);
    iBitmap_ScaleProcess(&work, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGreyBytes));
}

}  // namespace

BENCHMARK(BM_MemcpyGreyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageToGray24)->Unit(benchmark::kMillisecond);
// Cell type, then the widest instruction set screening may use.
BENCHMARK(BM_GrayToHalftone)
    ->Args({1, IBMP_VECTOR_AVX512})
    ->Args({2, IBMP_VECTOR_AVX512})
    ->Args({0, IBMP_VECTOR_AVX512})
    ->Args({1, IBMP_VECTOR_AVX2})
    ->Args({1, IBMP_VECTOR_SSE2})
    ->Args({1, IBMP_VECTOR_PLAIN})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleProcess)->Arg(940)->Arg(707)->Arg(1414)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyGreyPage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
