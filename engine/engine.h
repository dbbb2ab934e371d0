#pragma once

// Placeholder; the embedding layer over Qt lives here.
namespace zarn::engine {
int version();
}
