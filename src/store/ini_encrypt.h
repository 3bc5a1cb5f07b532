// ZIniEncrypt: the INI model of the day record files, whose text is scrambled
// by a fixed substitution of single UTF-16 units on its way to and from disk.
#ifndef ZPOPCTRL_STORE_INI_ENCRYPT_H_
#define ZPOPCTRL_STORE_INI_ENCRYPT_H_

#include <string>
#include <string_view>

#include "store/ini_wrap.h"

namespace popCtrl {

// Save direction: each unit found in the table's first column becomes its
// partner in the second; others pass unchanged. Same length out as in.
std::u16string ScrambleText(std::u16string_view text);
// Load direction: the inverse of ScrambleText.
std::u16string UnscrambleText(std::u16string_view text);
// The two without the block form that maps 16 units a step: the same result,
// slower. The reference the block form is tested against.
std::u16string ScrambleTextUnitByUnit(std::u16string_view text);
std::u16string UnscrambleTextUnitByUnit(std::u16string_view text);

class ZIniEncrypt : public ZIniWrapEx {
 public:
  // Unscrambles, then parses; always non-zero.
  BOOL ParseText(std::u16string text) override;
  // Renders, then scrambles; zero (out as the base left it) when rendering fails.
  BOOL Serialize(std::u16string* out) override;

  const std::u16string& file_path() const { return file_path_; }
  void set_file_path(std::u16string path) { file_path_ = std::move(path); }

 private:
  std::u16string file_path_;  // the file the model was last opened from
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_ENCRYPT_H_
