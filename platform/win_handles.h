#pragma once
// Owners of the Win32 handles that the programs and their tests open. Each
// owner holds one handle of one kind, knows the kind's invalid value (a
// failed CreateFileW gives INVALID_HANDLE_VALUE, a failed OpenProcess gives
// null) and its one closing call, and closes what it holds on every path out
// of its scope. Move-only: a moved-from owner holds nothing. Included only by
// Windows code (the *_win.cpp files, ui/ and the Windows tests and helpers).
//
// A kind whose closing call is never made by a program costs it nothing: the
// call is linked only where an owner of that kind is used.

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

namespace fm::win {

// The owner of one handle of Kind. Kind names the handle's type (Type), its
// invalid value (invalid()) and the call that closes it (close(), true when
// the system reports success).
template <typename Kind>
class Unique {
 public:
  using Type = typename Kind::Type;

  Unique() = default;
  // Takes h over; an invalid h leaves the owner empty.
  explicit Unique(Type h) : h_(h) {}
  ~Unique() { reset(); }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : h_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  bool valid() const { return h_ != Kind::invalid(); }
  explicit operator bool() const { return valid(); }
  Type get() const { return h_; }

  // Where a call that opens a handle writes it (RegOpenKeyExW, CreatePipe,
  // FormatMessageW's allocated buffer): what the owner held is closed first.
  Type* put() {
    reset();
    return &h_;
  }

  // Hands the handle to the caller, who closes it; the owner is empty.
  [[nodiscard]] Type release() {
    const Type h = h_;
    h_ = Kind::invalid();
    return h;
  }

  // Closes what the owner held and takes h over.
  void reset(Type h = Kind::invalid()) {
    const Type old = h_;
    h_ = h;
    if (old != Kind::invalid()) (void)Kind::close(old);
  }

  // Closes now, for a caller that reports the closing call's failure (the
  // system's error is then in GetLastError()). The owner is empty afterwards
  // either way, so nothing is closed twice; an empty owner has nothing to
  // close and succeeds.
  [[nodiscard]] bool close() {
    const Type h = release();
    return h == Kind::invalid() || Kind::close(h);
  }

 private:
  Type h_ = Kind::invalid();
};

namespace kinds {

// A kernel object opened as a file (CreateFileW): invalid is
// INVALID_HANDLE_VALUE.
struct File {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static bool close(Type h) { return ::CloseHandle(h) != 0; }
};

// Any other kernel object (a process, thread, pipe end, access token,
// event, mutex, job object): invalid is null.
struct Kernel {
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return ::CloseHandle(h) != 0; }
};

// A listing of FindFirstFileW / FindFirstFileExW.
struct Find {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static bool close(Type h) { return ::FindClose(h) != 0; }
};

struct RegKey {
  using Type = HKEY;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return ::RegCloseKey(h) == ERROR_SUCCESS; }
};

// A GDI object that DeleteObject frees: a font, bitmap, brush or pen.
template <typename T>
struct Gdi {
  using Type = T;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return ::DeleteObject(h) != 0; }
};

// A device context made by CreateCompatibleDC (not one of GetDC's).
struct Dc {
  using Type = HDC;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return ::DeleteDC(h) != 0; }
};

// An icon made by LoadImageW without LR_SHARED or by CreateIconIndirect.
struct Icon {
  using Type = HICON;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return ::DestroyIcon(h) != 0; }
};

struct Window {
  using Type = HWND;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return ::DestroyWindow(h) != 0; }
};

// Memory that the system allocated with LocalAlloc for the caller
// (FormatMessageW's FORMAT_MESSAGE_ALLOCATE_BUFFER, CommandLineToArgvW).
template <typename P>
struct Local {
  using Type = P;
  static Type invalid() { return nullptr; }
  static bool close(Type p) { return ::LocalFree(p) == nullptr; }
};

// Memory of the COM task allocator (a shell item list, a known folder's path).
template <typename P>
struct CoTaskMem {
  using Type = P;
  static Type invalid() { return nullptr; }
  static bool close(Type p) {
    ::CoTaskMemFree(p);
    return true;
  }
};

// Memory of the process heap handed to the caller.
template <typename P>
struct ProcessHeap {
  using Type = P;
  static Type invalid() { return nullptr; }
  static bool close(Type p) { return ::HeapFree(::GetProcessHeap(), 0, p) != 0; }
};

struct BcryptAlgorithm {
  using Type = BCRYPT_ALG_HANDLE;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return BCRYPT_SUCCESS(::BCryptCloseAlgorithmProvider(h, 0)); }
};

struct BcryptHash {
  using Type = BCRYPT_HASH_HANDLE;
  static Type invalid() { return nullptr; }
  static bool close(Type h) { return BCRYPT_SUCCESS(::BCryptDestroyHash(h)); }
};

}  // namespace kinds

using UniqueFile = Unique<kinds::File>;
using UniqueHandle = Unique<kinds::Kernel>;
using UniqueFind = Unique<kinds::Find>;
using UniqueRegKey = Unique<kinds::RegKey>;
using UniqueFont = Unique<kinds::Gdi<HFONT>>;
using UniqueBitmap = Unique<kinds::Gdi<HBITMAP>>;
using UniqueBrush = Unique<kinds::Gdi<HBRUSH>>;
using UniqueDc = Unique<kinds::Dc>;
using UniqueIcon = Unique<kinds::Icon>;
using UniqueWindow = Unique<kinds::Window>;
template <typename P>
using UniqueLocal = Unique<kinds::Local<P>>;
template <typename P>
using UniqueCoTaskMem = Unique<kinds::CoTaskMem<P>>;
template <typename P>
using UniqueProcessHeap = Unique<kinds::ProcessHeap<P>>;
using UniqueBcryptAlgorithm = Unique<kinds::BcryptAlgorithm>;
using UniqueBcryptHash = Unique<kinds::BcryptHash>;

// A window's device context from GetDC, given back with ReleaseDC to the
// same window (null: the screen's). Invalid when GetDC failed.
class UniqueWindowDc {
 public:
  UniqueWindowDc() = default;
  explicit UniqueWindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~UniqueWindowDc() { reset(); }
  UniqueWindowDc(const UniqueWindowDc&) = delete;
  UniqueWindowDc& operator=(const UniqueWindowDc&) = delete;
  UniqueWindowDc(UniqueWindowDc&& other) noexcept : window_(other.window_), dc_(other.dc_) {
    other.dc_ = nullptr;
  }
  UniqueWindowDc& operator=(UniqueWindowDc&& other) noexcept {
    if (this != &other) {
      reset();
      window_ = other.window_;
      dc_ = other.dc_;
      other.dc_ = nullptr;
    }
    return *this;
  }

  bool valid() const { return dc_ != nullptr; }
  explicit operator bool() const { return valid(); }
  HDC get() const { return dc_; }
  // Hands the context to the caller, who gives it back with ReleaseDC.
  [[nodiscard]] HDC release() {
    const HDC dc = dc_;
    dc_ = nullptr;
    return dc;
  }
  void reset() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
    dc_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

}  // namespace fm::win
