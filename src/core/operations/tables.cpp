#include "operations/tables.h"

namespace operations {

std::vector<Table> find_tables(fz_page*)
{
    return {};
}

QString table_markdown(const Table&)
{
    return {};
}

int export_tables(fz_document*, const std::vector<int>&, const QString&)
{
    return 0;
}

} // namespace operations
