#include <windows.h>

#include <cwctype>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/virtualization.h"
#include "platform/win_util.h"

namespace fm {

namespace detail {

bool switchOffAndReadBack() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &token)) {
    // A token that cannot even be queried: nothing says virtualization is on.
    return false;
  }
  const win::UniqueHandle owned(token);
  DWORD zero = 0;
  // Wine does not implement this class (FALSE); the read-back decides.
  (void)::SetTokenInformation(token, TokenVirtualizationEnabled, &zero, sizeof zero);
  DWORD enabled = 0;
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenVirtualizationEnabled, &enabled, sizeof enabled, &size)) return false;
  return enabled != 0;
}

}  // namespace detail

std::string virtualStoreFolder(std::string_view folder) {
  const std::optional<std::string> local = getEnv("LOCALAPPDATA");
  if (!local || local->empty()) return {};
  Result<std::wstring> w = win::widePath("stat", folder);
  if (!w) return {};
  std::wstring full = win::fullPathOf(w.value());
  // The extended-length prefix of a long path is not part of the name.
  if (full.rfind(L"\\\\?\\", 0) == 0 && full.rfind(L"\\\\?\\UNC\\", 0) != 0) full.erase(0, 4);
  if (full.size() < 3 || !std::iswalpha(full[0]) || full[1] != L':' || (full[2] != L'\\' && full[2] != L'/')) {
    return {};
  }
  while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  std::string rest = win::narrow(full.size() > 3 ? full.substr(3) : std::wstring());
  std::string store = joinPath(*local, "VirtualStore");
  return rest.empty() ? store : joinPath(store, rest);
}

}  // namespace fm
