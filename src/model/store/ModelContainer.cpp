/*
 * Opens a StoreConnection on a file or in memory and shares it with the contexts made here, so
 * they all work over one connection. The main context is made at the first request and kept, while
 * a context from makeContext() belongs to its caller alone.
 */
#include "model/store/ModelContainer.h"

#include "model/store/ModelContext.h"
#include "model/store/StoreConnection.h"

namespace halvern {

ModelContainer::ModelContainer(std::shared_ptr<StoreConnection> connection) : m_connection(std::move(connection)) {}

ModelContainer::~ModelContainer() = default;

std::shared_ptr<ModelContainer> ModelContainer::open(const QString &path, const Schema &schema,
                                                     const StoreOptions &options)
{
    // The constructor is private, which make_shared could not call, so the container is created
    // with new inside this static member.
    return std::shared_ptr<ModelContainer>(new ModelContainer(std::make_shared<StoreConnection>(path, schema, options)));
}

std::shared_ptr<ModelContainer> ModelContainer::inMemory(const Schema &schema)
{
    return std::shared_ptr<ModelContainer>(
        new ModelContainer(std::make_shared<StoreConnection>(QString::fromLatin1(StoreConnection::memoryPath), schema)));
}

std::shared_ptr<ModelContext> ModelContainer::mainContext()
{
    if (!m_main)
        m_main = makeContext();
    return m_main;
}

std::shared_ptr<ModelContext> ModelContainer::makeContext()
{
    return std::make_shared<ModelContext>(m_connection);
}

void ModelContainer::emptyLog()
{
    m_connection->emptyLog();
}

bool ModelContainer::isInMemory() const
{
    return m_connection->isInMemory();
}

QString ModelContainer::path() const
{
    return m_connection->path();
}

} // namespace halvern
