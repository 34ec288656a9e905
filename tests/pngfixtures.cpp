#include "tests/optimizerfixtures.h"

QList<OptimizerFixture> pngFixtures()
{
    return {};
}
