/*
 * Hands the program name and arguments to RunInstaller, whose result becomes the exit code.
 */
#include <memory>
#include <string>
#include <vector>

#include "installer/installer_flow.h"

int main(int argc, char** argv) {
  auto installer = std::make_unique<qs::Installer>();
  std::vector<std::string> args(argv, argv + argc);
  return qs::RunInstaller(*installer, args);
}
