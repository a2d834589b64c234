/*
 * Builds an object's printable class name from its runtime type.
 */
#include "engine/ccMacros.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "os/foundation/Object.h"

std::string ccClassName(const os::Object* object) {
  if (!object) return "nil";
  const char* mangled = typeid(*object).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  // Drop any namespace or enclosing scope.
  size_t template_start = name.find('<');
  // Searching back from the first '<' ignores scopes inside template arguments, so
  // "ns::Foo<ns::Bar>" gives "Foo<ns::Bar>"; without a '<' the whole name is searched.
  size_t scope = name.rfind("::", template_start);
  if (scope != std::string::npos) name = name.substr(scope + 2);
  return name;
}
