#include "system/standard_streams.h"

namespace vorlap {

void openClosedStandardStreams() {}

}  // namespace vorlap
