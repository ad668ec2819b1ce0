// Placeholder: this group's words are not built yet.

#include "script/ScriptWords.h"

SScriptWordRows ScriptWorldWordRows() {
    return {};
}
