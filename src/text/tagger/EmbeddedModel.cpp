#include "text/tagger/EmbeddedModel.h"

// The model file is assembled into read-only data as it stands, so the library opens no file at
// run time. CORVANEL_TAGGER_MODEL_PATH is the file's absolute path, set by the build, which also
// rebuilds this unit when the file changes.
// clang-format off
#if defined(__APPLE__)
#define CORVANEL_MODEL_ENTER ".const_data\n"
#define CORVANEL_MODEL_LEAVE ".text\n"
#define CORVANEL_MODEL_LABEL(name) ".private_extern _" #name "\n.globl _" #name "\n_" #name ":\n"
#else
#define CORVANEL_MODEL_ENTER ".pushsection .rodata\n"
#define CORVANEL_MODEL_LEAVE ".popsection\n"
#define CORVANEL_MODEL_LABEL(name) ".hidden " #name "\n.globl " #name "\n" #name ":\n"
#endif

__asm__(CORVANEL_MODEL_ENTER
        ".balign 64\n"
        CORVANEL_MODEL_LABEL(corvanel_tagger_model_begin)
        ".incbin \"" CORVANEL_TAGGER_MODEL_PATH "\"\n"
        CORVANEL_MODEL_LABEL(corvanel_tagger_model_end)
        ".byte 0\n"
        CORVANEL_MODEL_LEAVE);
// clang-format on

extern "C" {
extern const unsigned char corvanel_tagger_model_begin[];
extern const unsigned char corvanel_tagger_model_end[];
}

namespace corvanel::tagger {

std::span<const unsigned char> embeddedModel() noexcept {
  return {corvanel_tagger_model_begin, corvanel_tagger_model_end};
}

}  // namespace corvanel::tagger
