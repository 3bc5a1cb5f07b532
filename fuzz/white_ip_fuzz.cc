// Fuzz target for the white-IP check end to end: the input's first line is
// the address written to data/netincrease_cfg.ini, the rest the XML packed
// into data/whiteurl.dat, both below a folder of this process that stands for
// the host's. The check answers what a walk of TinyXML's own tree of the list
// answers, never says yes for a container with one byte damaged, and a plain
// address reads back as written.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/env.h"
#include "platform/testing.h"
#include "platform/portable/utf.h"
#include "quality/white_ip.h"
#include "quality/white_list.h"
#include "quality/xml_nesting.h"
#include "quality/zaef_container.h"
#include "store/data_paths.h"

namespace {

namespace fs = std::filesystem;
namespace pf = popCtrl::platform;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The host folder, made once per process and removed at exit.
struct HostFolder {
  HostFolder()
      : dir(fs::temp_directory_path() /
            ("zpc-white-ip-fuzz." + std::to_string(pf::CurrentProcessId()))) {
    fs::create_directories(dir / "data");
    env.SetExecutablePath(pf::Utf8ToUtf16((dir / "host").string()));
    popCtrl::ResetDataRoot();
  }
  ~HostFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir;
  pf::ControlledEnv env;
  pf::ScopedEnv installed{&env};
};

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  Check(std::fclose(f) == 0);
}

bool IsPlainAddress(std::string_view line) {
  if (line.empty()) return false;
  for (const char c : line)
    if (c <= ' ' || c > '~' || c == '"' || c == '\'') return false;
  return true;
}

// The item's pattern: its first attribute named ipaddres in any case, folded.
std::u16string Pattern(const TiXmlElement* item) {
  for (const TiXmlAttribute* a = item->FirstAttribute(); a != nullptr; a = a->Next()) {
    std::string name = a->Name();
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name != "ipaddres") continue;
    std::u16string pattern = pf::Utf8ToUtf16(a->Value());
    for (char16_t& c : pattern)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return pattern;
  }
  return u"";
}

// What the check should answer, read straight off TinyXML's tree of the text
// loaded as the list is: up to its first zero byte, zeros after it.
bool Expected(std::string_view xml, const std::u16string& address) {
  xml = xml.substr(0, xml.find('\0'));
  if (popCtrl::XmlNestsDeeperThan(xml, popCtrl::kMaxWhiteListNesting)) return false;
  std::string padded(xml);
  padded.append(16, '\0');
  TiXmlDocument doc;
  doc.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (doc.Error()) return false;
  const TiXmlElement* root = doc.FirstChildElement();
  const TiXmlElement* host = root != nullptr ? root->FirstChildElement("whiteiphost") : nullptr;
  if (host == nullptr) return false;
  for (const char* list : {"whiteiphostfull", "whiteiphostblur"}) {
    const TiXmlElement* items = host->FirstChildElement(list);
    for (const TiXmlElement* item = items != nullptr ? items->FirstChildElement("item") : nullptr;
         item != nullptr; item = item->NextSiblingElement("item")) {
      const std::u16string pattern = Pattern(item);
      if (address.compare(0, pattern.size(), pattern) == 0) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HostFolder host;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view line = input.substr(0, newline);
  const std::string_view xml =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  WriteFile(host.dir / "data/netincrease_cfg.ini",
            "[extranetip]\nip=" + std::string(line) + "\n");
  std::string container = popCtrl::BuildZaefContainer(xml);
  WriteFile(host.dir / "data/whiteurl.dat", container);

  std::u16string address;
  const bool have_address = popCtrl::ReadExtranetIp(&address);
  if (IsPlainAddress(line)) {
    Check(have_address == (line.size() < 1023));
    if (have_address) Check(address == pf::Utf8ToUtf16(line));
  }
  const bool white = popCtrl::IsWhiteIpHost();
  Check(white == (have_address && !xml.empty() && Expected(xml, address + u'.')));

  if (!xml.empty()) {
    container[popCtrl::kZaefHeaderBytes + size % xml.size()] ^= 0x20;
    WriteFile(host.dir / "data/whiteurl.dat", container);
    Check(!popCtrl::IsWhiteIpHost());
  }
  return 0;
}
