// The viewer's help page: every key, over the text area until a key.
#pragma once

namespace viewer {

void show_help();

}  // namespace viewer
