// The general helpers of the application: settings texts, comma lists, named blocks and strings;
// dates and times; files, folders, other programs and downloads.
#pragma once

#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/download_helpers.h"
#include "app/core/file_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
