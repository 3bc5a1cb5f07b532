/*
 * Supplies the Windows answers; without the header's extern declarations these namespace-scope
 * consts would be internal to this file.
 */
#include "platform_facts.h"

namespace zpc_test::platform_facts {

const bool kEventsAreFiles = false;
const bool kEventsKnowTheirAnnouncer = false;
const bool kSavesReplaceOpenFiles = false;
const bool kTemporaryFilesLoseTheirName = false;
const bool kHostsLoadTheModuleFromTheirFolder = true;
const char16_t kDefaultHivePath[] = u"";

}  // namespace zpc_test::platform_facts
