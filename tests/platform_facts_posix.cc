/*
 * Supplies the POSIX answers; the header's extern declarations give these consts the external
 * linkage that tests link against.
 */
#include "platform_facts.h"

namespace zpc_test::platform_facts {

const bool kEventsAreFiles = true;
const bool kEventsKnowTheirAnnouncer = true;
const bool kSavesReplaceOpenFiles = true;
const bool kTemporaryFilesLoseTheirName = true;
const bool kHostsLoadTheModuleFromTheirFolder = false;
const char16_t kDefaultHivePath[] = u"/etc/zpopctrl/hklm.reg";

}  // namespace zpc_test::platform_facts
