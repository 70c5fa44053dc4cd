/*
 * Keeps one process-wide pointer for each service interface. The register functions replace it,
 * and the getters and wrappers load it afresh on each call, falling back to a fixed answer while
 * none is set.
 */
#include "engine/library/expression_services.h"

#include <atomic>

namespace kura {

namespace {
// The pointers do not own what they refer to, so a registered object must outlive its use here.
std::atomic<IExpressionEngineServices*> engineServices{nullptr};
std::atomic<ISqlExpressionServices*> sqlServices{nullptr};
std::atomic<IExpressionCursorServices*> cursorServices{nullptr};
}  // namespace

void RegisterExpressionEngineServices(IExpressionEngineServices* services) {
  engineServices.store(services);
}

void RegisterSqlExpressionServices(ISqlExpressionServices* services) {
  sqlServices.store(services);
}

void RegisterExpressionCursorServices(IExpressionCursorServices* services) {
  cursorServices.store(services);
}

IExpressionCursorServices* ExpressionCursorServices() { return cursorServices.load(); }

IExpressionEngineServices* ExpressionEngineServices() { return engineServices.load(); }

ISqlExpressionServices* SqlExpressionServices() { return sqlServices.load(); }

bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) {
  // Loaded once into a local, so the null test and the call see the same object. Without services
  // info is left untouched.
  IExpressionEngineServices* services = engineServices.load();
  return services != nullptr && services->FindCustomFunction(name, info);
}

bool AnyCustomFunction() {
  IExpressionEngineServices* services = engineServices.load();
  return services != nullptr && services->HasCustomFunctions();
}

std::string ExpressionTableDataExtension() {
  IExpressionEngineServices* services = engineServices.load();
  return services != nullptr ? services->TableDataExtension() : ".dat";
}

}  // namespace kura
