// Page data encoding: every compression mode at both resolutions and in
// the two-bit form decoded back by JBIG-KIT's decoder bit for bit, the
// check values, toner saving, AES against a fixed vector and OpenSSL's
// decryption, blank pages, the spool record and refused geometry.
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>

#include <settings/secrets.h>

#include "output_fixture.h"
#include "test_root.h"

using namespace outtest;

namespace {

// Runs made-up pages through the page encoder and checks the resulting records byte by byte. The
// parameterised suite takes combinations of mode, bit depth, corner check and quality, undoes the
// encoding and compares the result with the source image; it also checks that compressing ahead
// and writing later gives the same record as one call. The remaining tests pin down single rules:
// headers, check values, toner saving, refusals and the spool file. Page tests build a Job, change
// its fields, call the writer and then read job->data, where the page header comes before the
// data. The key and vector here serve only the AES test and Decrypt.
const BYTE kKey[16] = {'Z', 'e', 'b', 'u', 'l', 'o', 'n', 'G', 'a', 'r', 'n', 'e', 't', 'K', '9', 'x'};
const BYTE kIv[16] = {'M', 'a', 'p', 'l', 'e', 'w', 'o', 'o', 'd', 'Q', 'u', 'a', 'r', 't', 'z', '5'};

std::vector<BYTE> Decrypt(const BYTE* data, size_t length) {
  // OpenSSL may need up to one block more than the input while decrypting, hence the 16 spare
  // bytes. The final call checks and strips the padding, so n + tail is the plain length; on
  // failure the result is emptied.
  std::vector<BYTE> out(length + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &n, data, static_cast<int>(length)) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(ok);
  out.resize(ok ? static_cast<size_t>(n + tail) : 0);
  return out;
}

// Each pixel as two bits, 10 black: written pixel by pixel, not by nibbles.
std::vector<BYTE> WidenByPixel(const std::vector<BYTE>& img) {
  std::vector<BYTE> out(img.size() * 2, 0);
  for (size_t px = 0; px < img.size() * 8; ++px) {
    // Pixel px lands on bit 2 * px and the bit after it stays 0. For 0xC0, pixels 0 and 1 set bits
    // 0 and 2, which gives 0xA0 0x00; 0xFF becomes 0xAA 0xAA.
    if (img[px / 8] & (0x80 >> (px % 8))) out[(2 * px) / 8] |= static_cast<BYTE>(0x80 >> ((2 * px) % 8));
  }
  return out;
}

struct ModeCase {
  DWORD mode;
  bool twoBits;
  bool cornerCheck;  // DriverFeature bit 24: corner check value, two-line template
  // Applies to one-bit cases only: both tests overwrite it with 1200 when twoBits is set.
  SHORT quality = 600;
};

class EncodeModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(EncodeModes, PageRecordDecodesBitForBit) {
  const ModeCase c = GetParam();
  // Both widths fill whole 32-bit words (80 and 156 bytes a line), so the lines carry no padding.
  // The height is no multiple of 32: the last line the sampled check visits is 288, not 300.
  const DWORD width = c.twoBits ? 640 : 1248, height = 301;
  std::vector<BYTE> img = Page(width, height, c.mode * 7 + c.twoBits);
  Job job = MakeJob(img, width, height, c.mode);
  job->PrintQuality = c.quality;
  if (c.twoBits) {
    job->PrinterFeature = PF_TWO_BITS;
    job->PrintQuality = 1200;
    job->HighResAs600 = 1;
  }
  if (c.cornerCheck) {
    job->DriverFeature |= DF_JBIG_OPTIONS;
    // The same options go into the header built by Bih below, so the decoder is told which
    // template the encoder used. With a different one it would decode garbage.
    job->JBig_options = 64;
  }
  job->trayCode = 2;
  job->mediaCode = 17;
  ASSERT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 1);
  ASSERT_EQ(job->flag & PAGEJOB_FINISHED, PAGEJOB_FINISHED);
  ASSERT_EQ(job->outputReady, 1u);
  ASSERT_GE(job->len, GDI_PAGE_HEADER_BYTES);
  const BYTE* h = job->data;
  DWORD dataLen = job->len - GDI_PAGE_HEADER_BYTES;

  // Counted on the image before widening. The two-bit form has one set bit for each black pixel as
  // well, so the count is the same for both depths.
  DWORD dots = 0;
  for (BYTE b : img) dots += static_cast<DWORD>(__builtin_popcount(b));
  EXPECT_EQ(U32(h + 6), width);
  EXPECT_EQ(U32(h + 10), height);
  // This is the size before compression: 156 * 301 = 46956 bytes for one bit, and 80 * 301 * 2 =
  // 48160 for two. The width field before it stays in pixels and is not doubled.
  EXPECT_EQ(U32(h + 14), static_cast<DWORD>(img.size()) * (c.twoBits ? 2 : 1));
  // The stated length covers everything after the page header, including the check value that is
  // cut off further down.
  EXPECT_EQ(U32(h + 18), dataLen);
  EXPECT_EQ(U32(h + 22), dots);
  EXPECT_EQ(h[30], c.twoBits ? 2 : 1);
  EXPECT_EQ(h[33], c.mode);

  std::vector<BYTE> expected = c.twoBits ? WidenByPixel(img) : img;
  const DWORD jbigWidth = c.twoBits ? 2 * width : width;
  std::vector<BYTE> data(h + GDI_PAGE_HEADER_BYTES, h + job->len);
  // Modes 3 and 4 end with a four-byte check value. It is no part of the JBIG stream, so it is
  // taken off before decoding.
  bool check = c.mode == 3 || c.mode == 4;
  DWORD checkValue = 0;
  if (check) {
    ASSERT_GE(data.size(), 4u);
    checkValue = U32(&data[data.size() - 4]);
    data.resize(data.size() - 4);
  }
  std::vector<BYTE> image;
  if (c.mode == 0) {
    image = data;
  } else {
    if (c.mode == 1 || c.mode == 3) {
      // Modes 1 and 3 leave out the 20-byte JBIG header, which the decoder cannot do without, so a
      // matching one is put in front. Modes 2 and 4 bring their own, and it has to equal the same
      // bytes.
      std::vector<BYTE> bih = Bih(jbigWidth, height, job->JBig_options);
      data.insert(data.begin(), bih.begin(), bih.end());
    } else {
      EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 20), Bih(jbigWidth, height, job->JBig_options));
    }
    Decoded d = DecodeJbig(data);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, jbigWidth);
    EXPECT_EQ(d.height, height);
    image = d.image;
  }
  // Must hold before the checks below, which index both images with the same offsets.
  ASSERT_EQ(image.size(), expected.size());
  DWORD bpl = jbigWidth / 8;
  // First and last byte of the first line, then of the last line. With 156 bytes a line and 301
  // lines these are 0, 155, 46800 and 46955. The order counts: the first one ends up in the top
  // byte of the check value.
  size_t corners[4] = {0, bpl - 1u, static_cast<size_t>(bpl) * (height - 1), static_cast<size_t>(bpl) * height - 1};
  if (check && c.cornerCheck) {
    // The corners travel in the check value; the image carries the marker.
    DWORD want = 0;
    for (size_t at : corners) {
      want = (want << 8) | expected[at];
      EXPECT_EQ(image[at], CHECK_CORNER_MARKER);
      // The true byte is put back once the marker has been seen, so the comparison at the end can
      // cover the whole page.
      image[at] = expected[at];
    }
    EXPECT_EQ(checkValue, want);
  } else if (check) {
    DWORD want = 0;
    size_t column = 0;
    for (size_t line = 0; line < height; ++line, ++column) {
      if (column >= bpl) column = 0;
      if (line % 32 == 0) want += expected[line * bpl + column];
    }
    // The page's last byte is added whether or not its line was sampled.
    want += expected.back();
    EXPECT_EQ(checkValue, want);
  }
  // Compared as a bool, so that a difference prints this one message instead of the image bytes.
  EXPECT_TRUE(image == expected) << "decoded page differs";
}

TEST_P(EncodeModes, CompressedAheadMakesTheSameRecord) {
  // Compressed first (as the image threads do), written later: the same
  // page record and the same fields as written in one go.
  const ModeCase c = GetParam();
  const DWORD width = c.twoBits ? 640 : 1248, height = 301;
  std::vector<BYTE> img = Page(width, height, c.mode * 5 + 1);
  Job jobs[2] = {MakeJob(img, width, height, c.mode), MakeJob(img, width, height, c.mode)};
  for (Job& job : jobs) {
    job->PrintQuality = c.quality;
    // Toner saving changes the image before it is compressed, so the records only match if both
    // routes thin the page in the same way.
    job->PrinterFeature = PF_DRIVER_TONER_SAVING;
    job->TonerSaving = 1;
    if (c.twoBits) {
      job->PrinterFeature |= PF_TWO_BITS;
      job->PrintQuality = 1200;
      job->HighResAs600 = 1;
    }
    if (c.cornerCheck) job->DriverFeature |= DF_JBIG_OPTIONS;
  }
  ASSERT_EQ(Prnt_WriteOneBandData(jobs[0].get(), 0, nullptr), 1);
  // The result of compressing ahead waits in packed, with packedState saying it is ready. The
  // write below uses it up: the pointer goes back to null and the state to none.
  ASSERT_EQ(Prnt_CompressOneBandData(jobs[1].get()), 1);
  EXPECT_EQ(jobs[1]->packedState, PAGEJOB_PACK_READY);
  EXPECT_EQ(jobs[1]->flag & PAGEJOB_FINISHED, 0u) << "written is the writer's to say";
  float seconds = 0;
  ASSERT_EQ(Prnt_WriteOneBandData(jobs[1].get(), 0, &seconds), 1);
  EXPECT_EQ(jobs[1]->packedState, PAGEJOB_PACK_NONE);
  EXPECT_EQ(jobs[1]->packed, nullptr);
  EXPECT_EQ(jobs[1]->outputReady, 1u);
  // Equal lengths are required first, because the comparison below reads the first record's length
  // from both buffers.
  ASSERT_EQ(jobs[1]->len, jobs[0]->len);
  EXPECT_EQ(std::memcmp(jobs[1]->data, jobs[0]->data, jobs[0]->len), 0);
  EXPECT_EQ(jobs[1]->BlackDotCount, jobs[0]->BlackDotCount);
  EXPECT_EQ(jobs[1]->DataSize, jobs[0]->DataSize);
  EXPECT_EQ(jobs[1]->fmWidth, jobs[0]->fmWidth);
}

INSTANTIATE_TEST_SUITE_P(AllModes, EncodeModes,
                         ::testing::Values(ModeCase{0, false, false}, ModeCase{1, false, false},
                                           ModeCase{2, false, false}, ModeCase{3, false, false},
                                           ModeCase{4, false, false}, ModeCase{3, false, true},
                                           ModeCase{4, false, true}, ModeCase{2, false, true},
                                           ModeCase{0, true, false}, ModeCase{2, true, false},
                                           ModeCase{3, true, true}, ModeCase{4, true, false},
                                           ModeCase{2, false, false, 1200}, ModeCase{4, false, true, 1200}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           // Test names must differ, so the quality is part of them: mode 2
                           // without corners runs at 600 and at 1200. ModeCase{4, false, true,
                           // 1200} becomes mode4_1bit_corners_1200. Two-bit cases show 1200
                           // because the test bodies force that value.
                           return "mode" + std::to_string(info.param.mode) + (info.param.twoBits ? "_2bit" : "_1bit") +
                                  (info.param.cornerCheck ? "_corners" : "") + "_" +
                                  std::to_string(info.param.twoBits ? 1200 : info.param.quality);
                         });

TEST(Encode, WhitePageIsOneStripeWithTheStatedHeader) {
  const DWORD width = 4960, height = 700;
  Job job = MakeJob(std::vector<BYTE>(width / 8 * height, 0), width, height, 2);
  ASSERT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 1);
  std::vector<BYTE> data(job->data + GDI_PAGE_HEADER_BYTES, job->data + job->len);
  EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 20), Bih(width, height, 8));
  // One stripe: exactly one end-of-stripe marker, at the end.
  ASSERT_GE(data.size(), 22u);
  EXPECT_EQ(data[data.size() - 2], 0xFF);
  EXPECT_EQ(data.back(), 0x02);
  int markers = 0;
  // The scan starts after the 20-byte header. Inside coded JBIG data a 0xFF is followed by a
  // stuffed zero, so the pair 0xFF 0x02 can only be a real marker.
  for (size_t i = 20; i + 1 < data.size(); ++i) markers += data[i] == 0xFF && data[i + 1] == 0x02;
  EXPECT_EQ(markers, 1);
  EXPECT_EQ(U32(job->data + 22), 0u);
}

TEST(Encode, BareModesDropTheHeaderAndAddTheCheckValue) {
  const DWORD width = 1024, height = 200;
  std::vector<BYTE> img = Page(width, height, 3);
  Job full = MakeJob(img, width, height, 2);
  Job bare = MakeJob(img, width, height, 3);
  ASSERT_EQ(Prnt_WriteOneBandData(full.get(), 0, nullptr), 1);
  ASSERT_EQ(Prnt_WriteOneBandData(bare.get(), 0, nullptr), 1);
  // Same image, so only the framing differs: a mode 2 result of 1000 bytes would be 984 in mode 3,
  // with 20 header bytes gone and 4 check bytes added.
  EXPECT_EQ(bare->DataSize, full->DataSize - 20 + 4);
  EXPECT_EQ(U32(bare->data + 18), bare->DataSize);
}

// A page that asks for encryption must be refused when it cannot be encrypted, not written in
// plain form.
TEST(Encode, EncryptionWithoutAKeyFailsThePage) {
  Job job = MakeJob(Page(1024, 150, 11), 1024, 150, 4);
  job->PrinterFeature = PF_ENCRYPTION;  // no printer: no key, no vector
  EXPECT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 0);
  EXPECT_EQ(job->flag & PAGEJOB_FINISHED, 0u);
}

TEST(Encode, PageThatCannotBeCompressedAheadIsNotWritten) {
  // Lines that do not match the width: refused ahead, and the writer then
  // fails the page as it would have alone, without output.
  Job job = MakeJob(Page(1024, 150, 12), 1024, 150, 2);
  // The line length goes from 128 to 132 bytes while the image stays as it was, so width and line
  // length no longer agree.
  job->fmWidthBytes += 4;
  EXPECT_EQ(Prnt_CompressOneBandData(job.get()), 0);
  EXPECT_EQ(job->packedState, PAGEJOB_PACK_FAILED);
  EXPECT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 0);
  EXPECT_EQ(job->outputReady, 0u);
  EXPECT_EQ(job->flag & PAGEJOB_FINISHED, 0u);
  // Compressed ahead and never written: freed with the page.
  Job kept = MakeJob(Page(1024, 150, 13), 1024, 150, 2);
  ASSERT_EQ(Prnt_CompressOneBandData(kept.get()), 1);
  ASSERT_NE(kept->packed, nullptr);
  // Pointer and state are reset together; if only the memory were freed, the page would still
  // claim to have a result ready.
  Band_FreePageResource(kept.get());
  EXPECT_EQ(kept->packed, nullptr);
  EXPECT_EQ(kept->packedState, PAGEJOB_PACK_NONE);
}

TEST(Aes, FixedVectorAndPaddedLengths) {
  // openssl enc -aes-128-cbc -K 5a6562756c6f6e4761726e65744b3978 -iv 4d61706c65776f6f6451756172747a35
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // The 43 bytes of text are padded with 5 more to three blocks, hence 48.
  const BYTE want[48] = {0x71, 0x0e, 0xc7, 0xea, 0x71, 0xd7, 0xa1, 0x4f, 0x68, 0x9f, 0xa6, 0xfa,
                         0x76, 0x05, 0x29, 0x10, 0x06, 0x5e, 0x36, 0x95, 0x5b, 0x04, 0x32, 0x57,
                         0xc4, 0xb8, 0x57, 0x97, 0xd4, 0xa9, 0xdb, 0xdd, 0x78, 0xbe, 0x0a, 0xaa,
                         0x61, 0x03, 0x68, 0xa7, 0x4a, 0x3d, 0x5c, 0x8c, 0x74, 0xd7, 0xde, 0x62};
  BYTE* out = nullptr;
  DWORD outLen = 0;
  ASSERT_EQ(EncryptionAES(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()), kKey, kIv,
                          &out, &outLen),
            1);
  ASSERT_EQ(outLen, 48u);
  EXPECT_EQ(std::memcmp(out, want, 48), 0);
  // The function allocates the output and the caller owns it; it has to be released with free, not
  // delete.
  std::free(out);

  // Padding is added even to empty input, so no data still gives one whole block. A null pointer
  // is accepted here because the length is 0; with length 4, further down, it gives -2.
  const BYTE emptyWant[16] = {0x0b, 0xff, 0x44, 0x91, 0x66, 0xb5, 0x0c, 0x06,
                              0xf3, 0x5c, 0xa3, 0x56, 0x75, 0x6c, 0xf0, 0x32};
  ASSERT_EQ(EncryptionAES(nullptr, 0, kKey, kIv, &out, &outLen), 1);
  ASSERT_EQ(outLen, 16u);
  EXPECT_EQ(std::memcmp(out, emptyWant, 16), 0);
  std::free(out);

  // Lengths on both sides of a block boundary: 15 gives 16 bytes, but 16 already gives 32, because
  // a full last block is followed by a block of padding. 100 gives 112.
  for (DWORD length : {0u, 15u, 16u, 17u, 96u, 100u}) {
    std::vector<BYTE> plain(length);
    for (DWORD i = 0; i < length; ++i) plain[i] = static_cast<BYTE>(i * 37 + 5);
    ASSERT_EQ(EncryptionAES(plain.data(), length, kKey, kIv, &out, &outLen), 1) << length;
    EXPECT_EQ(outLen, (length / 16 + 1) * 16) << length;
    EXPECT_EQ(Decrypt(out, outLen), plain) << length;
    std::free(out);
  }
  EXPECT_EQ(EncryptionAES(nullptr, 4, kKey, kIv, &out, &outLen), -2);
  EXPECT_EQ(EncryptionAES(kKey, 4, nullptr, kIv, &out, &outLen), -2);
}

TEST(Encode, TonerSavingTables) {
  struct Case {
    SHORT quality;
    BYTE in, out;
  };
  // The pattern depends on the quality: 0xFF keeps four of its eight dots in both cases, but as
  // 0xC3 at 1200 and 0x99 at 600. The single dots of 0xAA pass unchanged at 1200.
  for (Case c : {Case{1200, 0xFF, 0xC3}, Case{1200, 0xF0, 0x90}, Case{1200, 0x7E, 0x60}, Case{1200, 0xAA, 0xAA},
                 Case{1200, 0x0F, 0x09}, Case{600, 0xFF, 0x99}, Case{600, 0x33, 0x32}, Case{600, 0x3C, 0x38},
                 Case{600, 0x00, 0x00}, Case{600, 0x6E, 0x48}}) {
    Job job = MakeJob(std::vector<BYTE>(4, c.in), 32, 1, 0);
    job->PrintQuality = c.quality;
    Prnt_SimulateTonerSaving_new(job.get());
    EXPECT_EQ(job->data[0], c.out) << c.quality << " " << int(c.in);
  }
  // Through the encoder only when the printer leaves toner saving to the driver.
  Job on = MakeJob(std::vector<BYTE>(4, 0xFF), 32, 1, 0);
  on->TonerSaving = 1;
  Job driver = MakeJob(std::vector<BYTE>(4, 0xFF), 32, 1, 0);
  driver->TonerSaving = 1;
  driver->PrinterFeature = PF_DRIVER_TONER_SAVING;
  ASSERT_EQ(Prnt_WriteOneBandData(on.get(), 0, nullptr), 1);
  ASSERT_EQ(Prnt_WriteOneBandData(driver.get(), 0, nullptr), 1);
  EXPECT_EQ(on->data[GDI_PAGE_HEADER_BYTES], 0xFF);
  EXPECT_EQ(driver->data[GDI_PAGE_HEADER_BYTES], 0x99);
  // 0x99 has four dots, and four such bytes make 16; counted before thinning it would have been
  // 32.
  EXPECT_EQ(U32(driver->data + 22), 16u);  // dots counted after thinning
}

TEST(Encode, BlankPageDataIsAnEmptyStripe) {
  Job job = MakeJob(Page(256, 40, 1), 256, 40, 4);
  // The image itself is not blank, yet the flag alone decides: the data is just the two-byte
  // end-of-stripe marker, without the JBIG header or check value that mode 4 has otherwise.
  job->DrvBlank = 1;
  ASSERT_EQ(Prnt_WriteOneBandData(job.get(), 0, nullptr), 1);
  ASSERT_EQ(job->len, GDI_PAGE_HEADER_BYTES + 2);
  EXPECT_EQ(job->data[34], 0xFF);
  EXPECT_EQ(job->data[35], 0x02);
  EXPECT_EQ(U32(job->data + 18), 2u);
}

TEST(Encode, SampledCheckOfATenLinePage) {
  std::vector<BYTE> img(40 * 10, 0);
  img[0] = 7;
  img[5] = 100;  // column 5 of line 0: not sampled
  img[1 * 40 + 1] = 50;  // line 1 is not a multiple of 32
  img.back() = 9;
  Job job = MakeJob(img, 320, 10, 3);
  EXPECT_EQ(Prnt_DataPatternChkSum_old(job.get()), 16u);
}

TEST(Encode, RefusesAnImageThatDoesNotMatchItsGeometry) {
  Job shortImage = MakeJob(std::vector<BYTE>(100, 0), 320, 20, 2);  // needs 800 bytes
  EXPECT_EQ(Prnt_WriteOneBandData(shortImage.get(), 0, nullptr), 0);
  Job padded = MakeJob(std::vector<BYTE>(44 * 10, 0), 320, 10, 2);
  padded->fmWidthBytes = 44;  // lines with padding: JBIG would read them wrong
  EXPECT_EQ(Prnt_WriteOneBandData(padded.get(), 0, nullptr), 0);
  // The geometry is right this time; the cleared DriverFeature alone makes the writer refuse the
  // page.
  Job noPrinterKind = MakeJob(std::vector<BYTE>(40 * 10, 0), 320, 10, 2);
  noPrinterKind->DriverFeature = 0;
  EXPECT_EQ(Prnt_WriteOneBandData(noPrinterKind.get(), 0, nullptr), 0);
}

TEST(Encode, SpooledPageGoesToItsPageFile) {
  // The closing slash is needed, because the page file's name is joined directly to the folder.
  std::string folder = testroot::Fresh() + "/";
  std::vector<BYTE> img = Page(512, 64, 5);
  Job job = MakeJob(img, 512, 64, 2);
  job->fMySpool = 1;
  job->FirstPageOri = 2;
  std::u16string wide(folder.begin(), folder.end());
  // One more than the length is copied so that the closing zero comes along.
  std::char_traits<char16_t>::copy(job->SavePath, wide.c_str(), wide.size() + 1);
  ASSERT_EQ(Prnt_WriteOneBandData(job.get(), 3, nullptr), 1);
  EXPECT_EQ(job->outputReady, 0u);
  EXPECT_EQ(std::memcmp(job->data, img.data(), img.size()), 0) << "the record keeps its image";
  // The second argument of the write call names the file, padded to eight digits: 3 becomes
  // 00000003.
  std::ifstream f(folder + "00000003", std::ios::binary);
  std::vector<BYTE> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The spool file has a 30-byte record of its own in front of the data, not the page header used
  // for direct output.
  ASSERT_EQ(file.size(), 30u + job->DataSize);
  EXPECT_EQ(U32(&file[0]), 512u);
  EXPECT_EQ(U32(&file[4]), 64u);
  EXPECT_EQ(U32(&file[16]), job->DataSize);
  EXPECT_EQ(U32(&file[20]), job->DataSize);
  EXPECT_EQ(U32(&file[24]), 2u);
  EXPECT_EQ(file[28] | (file[29] << 8), 2);
  // Mode 2 data includes its JBIG header, so the bytes after the record can be decoded as they
  // are.
  Decoded d = DecodeJbig(std::vector<BYTE>(file.begin() + 30, file.end()));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image, img);
}

}  // namespace
