#pragma once

// CLink: the counted packet link of one player (an in-process queue pair or a
// framed network stream). Minimal form: only what the link listeners hold;
// the networking code replaces it with the full link.

#include "net/RefCounted.h"

class CLink : public CClonable {};
