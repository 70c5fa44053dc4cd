/*
 * Assignment is a double dispatch: the target hands over to the source, whose default refuses by
 * raising.
 */
#include "platform/dataset/persistent.h"

#include <string>

#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent&) const { throw EConvertError(std::string(SAssignError)); }

}  // namespace kura
