// The live map page, built into the program from page/: the service needs
// no files of its own beside it.
#pragma once

namespace rdstmc::service {

extern const char* const kPageHtml;
extern const char* const kPageScript;
extern const char* const kPageStyle;

}  // namespace rdstmc::service
