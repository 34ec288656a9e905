#include "tests/optimizerfixtures.h"

QList<OptimizerFixture> gifWebpBmpFixtures()
{
    return {};
}
