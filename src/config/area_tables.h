// The tables of [DECODEAREA], [MODIFYAREA] and [EXTRACTPATH].
#pragma once

namespace qs {

struct AreaTables {};

}  // namespace qs
