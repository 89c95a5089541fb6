// The graphics engine on a whole A4 page at 600 dpi (4,960 x 7,016): a
// 24-bit page stretched with HALFTONE into 1-bit bands of 877 lines, as the
// driver draws a colour picture on a monochrome job, and source copies of
// whole pages; each next to a memcpy of the same bytes so the ratios can be
// read off one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <plat/engine.h>
#include <win/winddi.h>

namespace {

constexpr LONG kWidth = 4960;
constexpr LONG kHeight = 7016;
constexpr LONG kBand = 877;

struct Page {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  Page(LONG cx, LONG cy, ULONG format) {
    h = EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(h));
  }
  ~Page() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
  }
  size_t Bytes() const { return static_cast<size_t>(so->lDelta) * static_cast<size_t>(so->sizlBitmap.cy); }
};

// A colour page with smooth areas and noise.
Page& ColourPage() {
  static Page page = [] {
    Page p(kWidth, kHeight, BMF_24BPP);
    std::mt19937 rng(1);
    BYTE* bits = static_cast<BYTE*>(p.so->pvBits);
    for (LONG y = 0; y < kHeight; ++y) {
      BYTE* line = bits + static_cast<size_t>(y) * static_cast<size_t>(p.so->lDelta);
      for (LONG x = 0; x < kWidth; ++x) {
        line[3 * x] = static_cast<BYTE>((x / 20 + (rng() & 15)) & 255);
        line[3 * x + 1] = static_cast<BYTE>((y / 27 + (rng() & 15)) & 255);
        line[3 * x + 2] = static_cast<BYTE>((x / 13 + y / 31) & 255);
      }
    }
    return p;
  }();
  return page;
}

void MemcpyBytes(benchmark::State& state, size_t bytes) {
  std::vector<BYTE> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_MemcpyColourPage(benchmark::State& state) { MemcpyBytes(state, ColourPage().Bytes()); }

// The whole page into eight bands, each with the page's halftone origin.
void BM_HalftoneStretchPageIntoBands(benchmark::State& state) {
  Page& src = ColourPage();
  HDEV hdev = plat::EngCreateDevice(nullptr, 0);
  std::vector<BYTE> cell(64 * 64);
  for (size_t i = 0; i < cell.size(); ++i) cell[i] = static_cast<BYTE>(1 + (i * 97) % 255);
  plat::EngSetHalftoneCell(hdev, cell.data(), 64, 64);
  Page band(kWidth, kBand, BMF_1BPP);
  EngAssociateSurface(band.so->hsurf, hdev, 0);
  RECTL s{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    for (LONG top = 0; top < kHeight; top += kBand) {
      RECTL d{0, -top, kWidth, kHeight - top};
      POINTL org{0, -(top % 64)};
      EngStretchBlt(band.so, src.so, nullptr, nullptr, nullptr, nullptr, &org, &d, &s, nullptr, HALFTONE);
      benchmark::DoNotOptimize(band.so->pvBits);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.Bytes()));
  plat::EngDeleteDevice(hdev);
}

void BM_SrcCopyColourPage(benchmark::State& state) {
  Page& src = ColourPage();
  Page dst(kWidth, kHeight, BMF_24BPP);
  RECTL r{0, 0, kWidth, kHeight};
  POINTL at{0, 0};
  for (auto _ : state) {
    EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
    benchmark::DoNotOptimize(dst.so->pvBits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.Bytes()));
}

void BM_MemcpyMonoPage(benchmark::State& state) {
  MemcpyBytes(state, static_cast<size_t>((kWidth + 31) / 32 * 4) * kHeight);
}

void BM_SrcCopyMonoPage(benchmark::State& state) {
  Page src(kWidth, kHeight, BMF_1BPP), dst(kWidth, kHeight, BMF_1BPP);
  std::memset(src.so->pvBits, 0x5A, src.Bytes());
  RECTL r{0, 0, kWidth, kHeight};
  POINTL at{0, 0};
  for (auto _ : state) {
    EngCopyBits(dst.so, src.so, nullptr, nullptr, &r, &at);
    benchmark::DoNotOptimize(dst.so->pvBits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.Bytes()));
}

}  // namespace

BENCHMARK(BM_MemcpyColourPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneStretchPageIntoBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcCopyColourPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMonoPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcCopyMonoPage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
