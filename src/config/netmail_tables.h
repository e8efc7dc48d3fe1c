// Netmail filter, AKAs, routes and texts of the netmail sections.
#pragma once

namespace qs {

struct NetmailTables {};

}  // namespace qs
