// Arbitrary bytes of any length as an outside settings record: merged into
// defaults, and converted into a record of the old size. Besides memory
// faults, a merged record whose values leave their ranges is a failure.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <settings/devmode.h>
#include <settings/tables.h>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <size_t N>
bool Terminated(const DmText<N>& t) {
  return DM_TextLength(t) < N;
}

void CheckMerged(const DriverDevmode& r) {
  const DEVMODEW& dm = r.dm;
  const PrivateDevmode& p = r.pdm;
  Check(dm.dmSize == 220 && dm.dmDriverExtra == 1081 && dm.dmSpecVersion == 0x0401);
  Check(dm.dmOrientation == 1 || dm.dmOrientation == 2);
  Check(ValidPaperFormat(dm.dmPaperSize) >= 0);
  Check(dm.dmCopies >= 1 && dm.dmCopies <= 999);
  Check(dm.dmScale >= 25 && dm.dmScale <= 400);
  Check(dm.dmPrintQuality == 600 || dm.dmPrintQuality == 1200);
  Check(dm.dmYResolution == dm.dmPrintQuality);
  Check(dm.dmColor == 1);
  Check(dm.dmDuplex >= 1 && dm.dmDuplex <= 3);
  Check((p.DuplexEnable == 1) == (dm.dmDuplex >= 2));
  Check(p.dwPrivDATA == PRIVATE_SIGNATURE && p.ComponentID == 5);
  Check(p.Density >= 1 && p.Density <= 7);
  Check(p.NUP == 1 || p.NUP == 2 || p.NUP == 4 || p.NUP == 6 || p.NUP == 9 || p.NUP == 16);
  Check(p.Duplex >= 170 && p.Duplex <= 174);
  Check(p.PJLTimeOut >= 60 && p.PJLTimeOut <= 1800);
  Check(ValidPaperFormat(p.LastPaperSize) >= 0 && ValidPaperFormat(p.ScaleToPage) >= 0);
  Check(Terminated(p.wmName) && Terminated(p.wmString) && Terminated(p.ReservedText) &&
        Terminated(p.ActName) && Terminated(p.ActPWD) && Terminated(p.StorageID) &&
        Terminated(p.StoragePWD));
  Check(p.OemRotate == 0 && p.PDMVersion == 0 && p.fwDriverCompare == 0 && p.CustomFeature == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input at an odd address, as a record may sit inside another buffer.
  std::vector<BYTE> bytes(size + 1);
  if (size) std::memcpy(bytes.data() + 1, data, size);
  const auto* in = reinterpret_cast<const DEVMODEW*>(bytes.data() + 1);

  alignas(8) DriverDevmode record;
  SetDefaultDevMode(&record, u"Fuzz", (size & 1) ? TRUE : FALSE);
  if (ValidateSetDevModeN(&record, in, size)) CheckMerged(record);

  // Into a record of the old 188 + 32 bytes, with nothing beyond it. This
  // call takes a record where a DEVMODEW may be, so it gets an aligned copy.
  std::vector<BYTE> aligned(std::max<size_t>(size, 1));
  if (size) std::memcpy(aligned.data(), data, size);
  std::vector<BYTE> old(220);
  auto* out = reinterpret_cast<DEVMODEW*>(old.data());
  out->dmSize = 188;
  out->dmSpecVersion = 0x0320;
  out->dmDriverExtra = 32;
  int copied = ConvertDevmodeN(reinterpret_cast<const DEVMODEW*>(aligned.data()), size, out, old.size());
  Check(copied <= 220);
  Check(out->dmSize == 188 && out->dmDriverExtra == 32);
  return 0;
}
