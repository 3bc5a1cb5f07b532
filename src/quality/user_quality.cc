#include "quality/user_quality.h"

#include "diag/decision_log.h"
#include "quality/special_web_user.h"
#include "quality/vip_source.h"
#include "quality/white_ip.h"
#include "support/dvjson.h"

namespace popCtrl {

std::atomic<int32_t> WhiteIpCache{kWhiteIpUnknown};

namespace {

// Every line of the detector starts with its tag in full-width brackets.
constexpr char16_t kTag[] = u"\u3010UserQualityDetector\u3011";

void LogVerdict(const char16_t* text) {
  if (IsLogEnabled()) LogLine().WriteText(kTag).WriteText(text);
}

// A source that fails in any way (memory running out, above all) counts as
// one that could not be read: the detector never fails.
template <class Source>
auto OrWhenSourceFails(Source source, decltype(source()) fallback) {
  try {
    return source();
  } catch (...) {
    return fallback;
  }
}

int32_t VipLevelOf(DvJson::Document& document) {
  // Member access gives a rootless document an empty object first; a root
  // that is not an object yields the empty handle.
  const DvJson::Handle member = document[u"viplevel"];
  const DvJson::ValueLong* level = member.As<DvJson::ValueLong>();
  return level == nullptr ? 0 : level->value();
}

}  // namespace

void ResetWhiteIpCache() { WhiteIpCache.store(kWhiteIpUnknown); }

bool IsVip2User() {
  VipTryNo.store(OrWhenSourceFails(ReadTryNo, 0));
  VipCallerId.store(kVipCallerPopControl);
  const int32_t level = OrWhenSourceFails(
      [] {
        DvJson::Document document;
        QueryVipUserInfo(&document);  // no text, or one that did not parse: no root
        return VipLevelOf(document);
      },
      0);
  if (IsLogEnabled())
    LogLine().WriteText(kTag).WriteText(u"rule 1: VIP level is ").WriteInt(level);
  return level >= 2;
}

bool IsSpecialIpUser() {
  const int32_t user_type = OrWhenSourceFails(GetDeconfigUserType, 0);
  const bool avoid = user_type == 1 || user_type == 2;
  if (WhiteIpCache.load() == kWhiteIpUnknown)
    WhiteIpCache.store(OrWhenSourceFails(IsWhiteIpHost, false) ? kWhiteIpYes : kWhiteIpNo);
  const bool white = WhiteIpCache.load() == kWhiteIpYes;
  if (IsLogEnabled()) {
    LogLine line;
    line.WriteText(kTag).WriteText(u"rule 2:").WriteText(u" Is");
    if (!avoid) line.WriteText(u" Not");
    line.WriteText(u" avoid users;").WriteText(u" Is");
    if (!white) line.WriteText(u" Not");
    line.WriteText(u" white IP");
  }
  return white || avoid;
}

bool IsBbsUser() {
  const bool special = OrWhenSourceFails(IsSpecialWebUser, false);
  if (IsLogEnabled()) {
    LogLine line;
    line.WriteText(kTag).WriteText(u"rule 3:").WriteText(u" is");
    if (!special) line.WriteText(u" NOT");
    line.WriteText(u" special user");
  }
  return special;
}

int32_t DetectUserQuality() {
  if (IsVip2User()) {
    LogVerdict(u"current user is Vip2 User");
    return kUserVip2;
  }
  if (IsSpecialIpUser()) {
    LogVerdict(u"current user is SpecialIp User");
    return kUserSpecialIp;
  }
  if (IsBbsUser()) {
    LogVerdict(u"current user is bbs User");
    return kUserBbs;
  }
  LogVerdict(u"current user is Normal User");
  return kUserNormal;
}

}  // namespace popCtrl
