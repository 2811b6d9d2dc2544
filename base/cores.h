// How many threads a piece of work may usefully spread over.
#pragma once

// The cores the process may run on: its affinity mask, which a container or
// taskset narrows (the machine's count says nothing of those); at least one.
[[nodiscard]] unsigned usableCores();
