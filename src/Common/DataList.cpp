/*
 * Builds and throws the range error behind TDataList's index checks.
 */
#include "Common/DataList.h"

#include <string>

void DataListIndexError(int index)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}
