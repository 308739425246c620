#pragma once

#include "cli/cli_common.h"
#include "core/library/library_stats.h"

// The figures of `stats` after its counts: as text tables or as JSON.
namespace cli {

Json figures_json(const library_stats::Figures &figures, const library_stats::Filters &filters);
void print_figures(const library_stats::Figures &figures, const library_stats::Filters &filters);

}  // namespace cli
