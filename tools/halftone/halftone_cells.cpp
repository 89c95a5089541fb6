// halftone_cells: designs the eight large threshold cells of the bitmap
// toolkit and writes them as C++ source, or checks a committed source
// against a fresh design, or draws a screened grey ramp per cell as PNG.
//
//   halftone_cells --source FILE     write the tables
//   halftone_cells --check FILE      exit 1 when FILE differs from the design
//   halftone_cells --pictures DIR    DIR/<cell name>.png, one ramp per cell
//
// Every cell is a clustered-dot screen on a torus of W x W pixels:
//  - Dot centres: the points of an integer lattice (a 45 degree or sheared
//     lattice whose period divides W, so the tile has no seam), or for the
//     "relaxed" cells a jittered grid moved to a centroidal arrangement by
//     Lloyd's iterations (no single screen angle, hence no moire with
//     regular page content: the "grain" screens).
//  - Every pixel belongs to its nearest centre; within a dot pixels are
//     ranked by their distance to the centre (round dots, or elliptical
//     chain dots that join along one diagonal near mid-grey).
//  - Black grows first as the first `minDot` pixels of one dot after the
//     other (dots appear whole at a size a laser prints reliably), the
//     dots taken in a dispersed order (farthest point first); then all dots
//     grow one ring step at a time, again in the dispersed order, so a cell
//     of N pixels has N distinct tone steps.
//  - The pixel that turns black i-th (of N) gets the threshold
//     floor(255 (N - 1 - i) / N) + 1: grey g prints ceil(g N / 255) white
//     pixels, the tone ramp is linear and monotone by construction.
// All arithmetic is on integers (positions in 1/16 pixel), so the output is
// the same on every machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

namespace {

struct CellSpec {
  const char* name;
  int size;      // W
  int dpi;       // the device resolution it is made for (documentation)
  bool relaxed;  // centres by relaxation, else a lattice
  int v1x, v1y, v2x, v2y;  // lattice vectors in pixels
  int rows, cols;          // relaxed: starting grid
  bool elliptic;
  int minDot;
  const char* note;
};

// Types 1..8 of MISC_GetHalftoneTable, in order.
const CellSpec kCells[] = {
    {"Grain_Matrix_128", 128, 600, true, 0, 0, 0, 0, 22, 23, false, 2,
     "600 dpi, 506 irregular dots (about 105 lpi), round"},
    {"Kvo_106_K60", 64, 600, false, 4, 4, -4, 4, 0, 0, false, 2, "600 dpi, 106 lpi at 45 degrees, round"},
    {"Harlo2_212", 64, 600, false, 2, 2, -2, 2, 0, 0, false, 2, "600 dpi, 212 lpi at 45 degrees, round"},
    {"Tamsel_212", 64, 600, false, 2, 2, -2, 2, 0, 0, true, 2, "600 dpi, 212 lpi at 45 degrees, elliptical"},
    {"Tamsel_106", 64, 600, false, 4, 4, -4, 4, 0, 0, true, 2, "600 dpi, 106 lpi at 45 degrees, elliptical"},
    {"Tamsel_1200_160", 64, 1200, true, 0, 0, 0, 0, 8, 9, true, 4,
     "1200 dpi, 72 irregular dots (about 159 lpi), elliptical"},
    {"QN5_A4_1200_106LPI", 64, 1200, false, 8, 8, -8, 8, 0, 0, false, 4, "1200 dpi, 106 lpi at 45 degrees, round"},
    {"A4_Kvo_600_212LPI", 64, 600, false, 3, 1, 1, 3, 0, 0, false, 2,
     "600 dpi, 212 lpi on a sheared (near hexagonal) lattice, round"},
};

struct Rand {
  uint32_t s;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    return (s >> 8) & 0xFFFFFF;
  }
};

// Torus difference in 1/16 pixel, into [-8W, 8W).
int64_t Wrap(int64_t d, int64_t period) {
  d %= period;
  if (d < -period / 2) d += period;
  if (d >= period / 2) d -= period;
  return d;
}

struct Point {
  int64_t x, y;  // 1/16 pixel
};

std::vector<Point> LatticeCentres(const CellSpec& c) {
  std::set<std::pair<int, int>> seen;
  const int W = c.size;
  for (int i = -2 * W; i <= 2 * W; ++i) {
    for (int j = -2 * W; j <= 2 * W; ++j) {
      int x = ((i * c.v1x + j * c.v2x) % W + W) % W;
      int y = ((i * c.v1y + j * c.v2y) % W + W) % W;
      seen.insert({y, x});
    }
  }
  std::vector<Point> out;
  for (auto [y, x] : seen) out.push_back({x * 16 + 8, y * 16 + 8});  // on a pixel centre
  return out;
}

// Nearest centre of every pixel (ties: the lower index).
std::vector<int> Assign(const std::vector<Point>& centres, int W) {
  const int64_t P = 16 * W;
  std::vector<int> owner(static_cast<size_t>(W * W));
  for (int y = 0; y < W; ++y) {
    for (int x = 0; x < W; ++x) {
      int64_t best = INT64_MAX;
      int who = 0;
      for (size_t k = 0; k < centres.size(); ++k) {
        int64_t dx = Wrap(x * 16 + 8 - centres[k].x, P), dy = Wrap(y * 16 + 8 - centres[k].y, P);
        int64_t d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          who = static_cast<int>(k);
        }
      }
      owner[static_cast<size_t>(y * W + x)] = who;
    }
  }
  return owner;
}

std::vector<Point> RelaxedCentres(const CellSpec& c) {
  const int W = c.size;
  const int64_t P = 16 * W;
  Rand r{0x51ED5EEDu ^ static_cast<uint32_t>(W * 7919 + c.rows * 31 + c.cols)};
  std::vector<Point> pts;
  for (int i = 0; i < c.rows; ++i) {
    for (int j = 0; j < c.cols; ++j) {
      int64_t sx = P / c.cols, sy = P / c.rows;
      int64_t jx = static_cast<int64_t>(r.Next() % static_cast<uint32_t>(sx / 2)) - sx / 4;
      int64_t jy = static_cast<int64_t>(r.Next() % static_cast<uint32_t>(sy / 2)) - sy / 4;
      // Odd rows shifted by half a spacing: a start close to hexagonal.
      int64_t x = j * sx + (i % 2) * sx / 2 + sx / 2 + jx;
      int64_t y = i * sy + sy / 2 + jy;
      pts.push_back({((x % P) + P) % P, ((y % P) + P) % P});
    }
  }
  for (int it = 0; it < 40; ++it) {
    std::vector<int> owner = Assign(pts, W);
    std::vector<int64_t> sx(pts.size()), sy(pts.size()), n(pts.size());
    for (int y = 0; y < W; ++y) {
      for (int x = 0; x < W; ++x) {
        size_t k = static_cast<size_t>(owner[static_cast<size_t>(y * W + x)]);
        sx[k] += Wrap(x * 16 + 8 - pts[k].x, P);
        sy[k] += Wrap(y * 16 + 8 - pts[k].y, P);
        ++n[k];
      }
    }
    for (size_t k = 0; k < pts.size(); ++k) {
      if (!n[k]) continue;
      auto rounded = [](int64_t s, int64_t m) { return s >= 0 ? (2 * s + m) / (2 * m) : -((-2 * s + m) / (2 * m)); };
      pts[k].x = ((pts[k].x + rounded(sx[k], n[k])) % P + P) % P;
      pts[k].y = ((pts[k].y + rounded(sy[k], n[k])) % P + P) % P;
    }
  }
  return pts;
}

// Dispersed order of the dots: farthest point first.
std::vector<int> DotOrder(const std::vector<Point>& centres, int W) {
  const int64_t P = 16 * W;
  size_t n = centres.size();
  std::vector<int64_t> nearest(n, INT64_MAX);
  std::vector<bool> taken(n, false);
  std::vector<int> order(n);
  size_t cur = 0;
  for (size_t step = 0; step < n; ++step) {
    taken[cur] = true;
    order[cur] = static_cast<int>(step);
    size_t next = n;
    int64_t far = -1;
    for (size_t k = 0; k < n; ++k) {
      if (taken[k]) continue;
      int64_t dx = Wrap(centres[k].x - centres[cur].x, P), dy = Wrap(centres[k].y - centres[cur].y, P);
      nearest[k] = std::min(nearest[k], dx * dx + dy * dy);
      if (nearest[k] > far) {
        far = nearest[k];
        next = k;
      }
    }
    if (next == n) break;
    cur = next;
  }
  return order;
}

std::vector<uint8_t> Design(const CellSpec& c) {
  const int W = c.size;
  const int64_t P = 16 * W;
  std::vector<Point> centres = c.relaxed ? RelaxedCentres(c) : LatticeCentres(c);
  std::vector<int> owner = Assign(centres, W);
  std::vector<int> order = DotOrder(centres, W);

  struct Px {
    int64_t d, dy, dx;
    int index;
  };
  std::vector<std::vector<Px>> members(centres.size());
  for (int y = 0; y < W; ++y) {
    for (int x = 0; x < W; ++x) {
      int i = y * W + x;
      size_t k = static_cast<size_t>(owner[static_cast<size_t>(i)]);
      int64_t dx = Wrap(x * 16 + 8 - centres[k].x, P), dy = Wrap(y * 16 + 8 - centres[k].y, P);
      int64_t d = dx * dx + dy * dy;
      if (c.elliptic) {
        int64_t u = dx + dy, v = dx - dy;  // the two diagonals
        d = 4 * u * u + 6 * v * v;         // longer along the u diagonal
      }
      members[k].push_back({d, dy, dx, i});
    }
  }
  struct Key {
    int phase;
    int64_t num, den;  // growth fraction k / size
    int dot;
    int k;
    int index;
  };
  std::vector<Key> keys;
  for (size_t k = 0; k < members.size(); ++k) {
    auto& m = members[k];
    std::sort(m.begin(), m.end(), [](const Px& a, const Px& b) {
      if (a.d != b.d) return a.d < b.d;
      if (a.dy != b.dy) return a.dy < b.dy;
      return a.dx < b.dx;
    });
    for (size_t r = 0; r < m.size(); ++r) {
      int rank = static_cast<int>(r);
      bool first = rank < c.minDot;
      keys.push_back({first ? 0 : 1, first ? 0 : rank, static_cast<int64_t>(m.size()), order[k], rank, m[r].index});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.phase != b.phase) return a.phase < b.phase;
    if (a.phase == 0) {
      if (a.dot != b.dot) return a.dot < b.dot;
      return a.k < b.k;
    }
    int64_t l = a.num * b.den, r = b.num * a.den;
    if (l != r) return l < r;
    if (a.dot != b.dot) return a.dot < b.dot;
    return a.index < b.index;
  });
  const int64_t N = static_cast<int64_t>(W) * W;
  std::vector<uint8_t> cell(static_cast<size_t>(N));
  for (int64_t i = 0; i < N; ++i) {
    cell[static_cast<size_t>(keys[static_cast<size_t>(i)].index)] = static_cast<uint8_t>(255 * (N - 1 - i) / N + 1);
  }
  return cell;
}

std::string Source() {
  std::ostringstream o;
  o << "// Generated by tools/halftone/halftone_cells (halftone_cells --source); do not\n"
       "// edit. The design of each cell is described in that program.\n"
       "#include \"halftone_cells.h\"\n\nnamespace {\n";
  for (size_t n = 0; n < std::size(kCells); ++n) {
    const CellSpec& c = kCells[n];
    std::vector<uint8_t> cell = Design(c);
    o << "\n// " << c.name << ": " << c.note << ".\nconst BYTE kCell" << n + 1 << "[" << cell.size() << "] = {\n";
    for (size_t i = 0; i < cell.size(); i += 16) {
      o << " ";
      for (size_t j = i; j < i + 16; ++j) o << " " << static_cast<int>(cell[j]) << ",";
      o << "\n";
    }
    o << "};\n";
  }
  o << "\n}  // namespace\n\nconst HalftoneCellDef kGeneratedCells[8] = {\n";
  for (size_t n = 0; n < std::size(kCells); ++n) {
    o << "    {u\"" << kCells[n].name << "\", " << kCells[n].size << ", kCell" << n + 1 << "},\n";
  }
  o << "};\n";
  return o.str();
}

bool WritePicture(const std::string& path, const CellSpec& c, const std::vector<uint8_t>& cell) {
  const int width = 1024, height = 160;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_uint_32 ppm = static_cast<png_uint_32>(c.dpi * 10000 / 254);
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  std::vector<uint8_t> row(width / 8);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x) {
      int grey = 255 - x * 255 / (width - 1);  // white at the left, black at the right
      int t = cell[static_cast<size_t>((y % c.size) * c.size + x % c.size)];
      bool white = (grey >= t && grey != 0) || grey == 255;
      if (white) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halftone_cells --source FILE | --check FILE | --pictures DIR\n");
    return 2;
  }
  std::string mode = argv[1], arg = argv[2];
  if (mode == "--source") {
    std::ofstream out(arg, std::ios::binary);
    out << Source();
    return out.good() ? 0 : 1;
  }
  if (mode == "--check") {
    std::ifstream in(arg, std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (!in.good() && !in.eof()) return 1;
    if (have.str() != Source()) {
      std::fprintf(stderr, "%s differs from the design; run halftone_cells --source\n", arg.c_str());
      return 1;
    }
    return 0;
  }
  if (mode == "--pictures") {
    for (const CellSpec& c : kCells) {
      if (!WritePicture(arg + "/" + c.name + ".png", c, Design(c))) {
        std::fprintf(stderr, "cannot write %s/%s.png\n", arg.c_str(), c.name);
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "usage: halftone_cells --source FILE | --check FILE | --pictures DIR\n");
  return 2;
}
