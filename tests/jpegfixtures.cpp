#include "tests/optimizerfixtures.h"

QList<OptimizerFixture> jpegFixtures()
{
    return {};
}
