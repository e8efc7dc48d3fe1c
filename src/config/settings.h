// Settings of [GENERAL] in QORVSIFT.INI, one field per key.
#pragma once

namespace qs {

struct Settings {};

}  // namespace qs
