#include <memory>

#include "run/session.h"

int main(int, char**) {
  auto session = std::make_unique<qs::Session>();
  return session->error.Get();
}
