// The owners of Win32 handles, seen through the system: a file another open
// cannot share while its owner holds it, a pipe whose reader sees the end
// when the writer's owner lets go, GDI objects that are gone once their
// owner is.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win_handles.h"
#include "platform/win_util.h"
#include "tests/support/temp_dir.h"

namespace fm::win {
namespace {

// Opens path sharing nothing: no other open succeeds while it stays open.
HANDLE openAlone(const std::string& path) {
  return ::CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// True while someone holds path open without sharing.
bool held(const std::string& path) {
  const UniqueFile probe(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !probe.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

TEST(WinHandles, AFailedOpeningLeavesTheOwnerOfItsKindEmpty) {
  test::TempDir dir;
  const std::wstring missing = wide(dir / "missing");
  // Each kind fails with its own value: a file or a listing with
  // INVALID_HANDLE_VALUE, a process or a key with null.
  const UniqueFile file(::CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(file.valid());
  EXPECT_EQ(file.get(), INVALID_HANDLE_VALUE);
  WIN32_FIND_DATAW data{};
  const UniqueFind listing(::FindFirstFileW((missing + L"\\*").c_str(), &data));
  EXPECT_FALSE(listing.valid());
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, 0));
  EXPECT_FALSE(process.valid());
  UniqueRegKey key;
  EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Halvoran\\no such key", 0, KEY_READ, key.put()),
            ERROR_SUCCESS);
  EXPECT_FALSE(key.valid());
}

TEST(WinHandles, AFileStaysOpenExactlyAsLongAsItsOwnerHoldsIt) {
  test::TempDir dir;
  const std::string first = dir / "first.tpf";
  const std::string second = dir / "second.tpf";
  test::writeFile(first, "1");
  test::writeFile(second, "2");

  {
    const UniqueFile alone(openAlone(first));
    ASSERT_TRUE(alone.valid());
    EXPECT_TRUE(held(first));
  }
  EXPECT_FALSE(held(first)) << "the end of the owner's scope left the file open";

  // Moved into another owner, by assignment and by construction: the
  // moved-from one closes nothing when it goes.
  UniqueFile outer;
  {
    UniqueFile inner(openAlone(first));
    ASSERT_TRUE(inner.valid());
    outer = std::move(inner);
    EXPECT_FALSE(inner.valid());
  }
  EXPECT_TRUE(held(first)) << "a moved-from owner closed the file";
  {
    const UniqueFile moved(std::move(outer));
    outer.reset();
    EXPECT_TRUE(held(first)) << "a moved-from owner closed the file";
  }
  EXPECT_FALSE(held(first));

  // An owner that is assigned or reset closes the file it held before.
  outer = UniqueFile(openAlone(second));
  outer = UniqueFile(openAlone(first));
  EXPECT_FALSE(held(second));
  outer.reset(openAlone(second));
  EXPECT_FALSE(held(first));
  EXPECT_TRUE(held(second));

  // release hands the file over open; the empty owner closes nothing.
  const HANDLE raw = outer.release();
  EXPECT_FALSE(outer.valid());
  outer.reset();
  EXPECT_TRUE(held(second));
  outer.reset(raw);

  // close closes now and leaves the owner empty.
  EXPECT_TRUE(outer.close());
  EXPECT_FALSE(outer.valid());
  EXPECT_FALSE(held(second));
  EXPECT_TRUE(outer.close()) << "an empty owner has nothing to close";
}

TEST(WinHandles, PutClosesTheHandleHeldBeforeTheCallWritesTheNextOne) {
  UniqueHandle reader, writer;
  ASSERT_TRUE(::CreatePipe(reader.put(), writer.put(), nullptr, 0));
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(writer.get(), "x", 1, &n, nullptr));
  // A second pipe through the same writer's owner: the first pipe's only
  // writer is gone, so its reader gets what was written and then the end.
  UniqueHandle otherReader;
  ASSERT_TRUE(::CreatePipe(otherReader.put(), writer.put(), nullptr, 0));
  char c = 0;
  ASSERT_TRUE(::ReadFile(reader.get(), &c, 1, &n, nullptr));
  EXPECT_EQ(c, 'x');
  // A look rather than a read: a read would wait for ever on a writer left open.
  DWORD waiting = 0;
  EXPECT_FALSE(::PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &waiting, nullptr))
      << "the first pipe's writer is still open";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

template <typename Owner>
void expectDeletedWithItsOwner(Owner owner, DWORD type) {
  ASSERT_TRUE(owner.valid());
  const auto raw = owner.get();
  EXPECT_EQ(::GetObjectType(raw), type);
  owner.reset();
  EXPECT_EQ(::GetObjectType(raw), 0u) << "the object of type " << type << " outlived its owner";
}

TEST(WinHandles, GdiObjectsAreDeletedWithTheirOwners) {
  expectDeletedWithItsOwner(UniqueBrush(::CreateSolidBrush(RGB(1, 2, 3))), static_cast<DWORD>(OBJ_BRUSH));
  expectDeletedWithItsOwner(
      UniqueFont(::CreateFontW(-17, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial")),
      static_cast<DWORD>(OBJ_FONT));
  expectDeletedWithItsOwner(UniqueBitmap(::CreateBitmap(4, 4, 1, 32, nullptr)),
                            static_cast<DWORD>(OBJ_BITMAP));
  const UniqueWindowDc screen(nullptr);
  ASSERT_TRUE(screen.valid());
  expectDeletedWithItsOwner(UniqueDc(::CreateCompatibleDC(screen.get())), static_cast<DWORD>(OBJ_MEMDC));
}

}  // namespace
}  // namespace fm::win
