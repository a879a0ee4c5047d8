#include "engine/SqlitePagePool.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <sqlite3.h>

namespace {

// Pages of SQLite's default size; larger pages come from the heap as before.
constexpr int PageSize = 4096;

struct TPagePool {
    sqlite3_mem_methods base{};
    int pageBytes = 0;  // one page buffer with SQLite's header, rounded as SQLite rounds
    int pooledSize = 0;  // what SQLite's allocator says such a buffer holds; 0 before the first
    std::mutex lock;
    std::vector<void*> free;
    bool closed = false;  // the process is ending: pages go straight back to the heap
};

// Never destroyed: a connection that a static object or a thread closes late still frees
// its pages through the pool.
TPagePool& pool()
{
    static TPagePool* p = new TPagePool;
    return *p;
}

// At exit every pooled page goes back to the heap, and so does any page let go after it.
void releaseAtExit()
{
    TPagePool& p = pool();
    std::lock_guard<std::mutex> l(p.lock);
    p.closed = true;
    for (void* block : p.free) p.base.xFree(block);
    p.free.clear();
}

// A page buffer is asked for with the page's size plus SQLite's header: every such request
// gets a whole pageBytes block, so that any pooled block serves any of them.
bool isPageRequest(const TPagePool& p, int n) { return n > PageSize && n <= p.pageBytes; }

void* poolMalloc(int n)
{
    TPagePool& p = pool();
    if (!isPageRequest(p, n)) return p.base.xMalloc(n);
    {
        std::lock_guard<std::mutex> l(p.lock);
        if (!p.free.empty()) {
            void* block = p.free.back();
            p.free.pop_back();
            return block;
        }
    }
    void* block = p.base.xMalloc(p.pageBytes);
    if (block) {
        std::lock_guard<std::mutex> l(p.lock);
        if (p.pooledSize == 0) p.pooledSize = p.base.xSize(block);
    }
    return block;
}

void poolFree(void* block)
{
    TPagePool& p = pool();
    if (!block) return;
    if (p.base.xSize(block) == p.pooledSize) {
        std::lock_guard<std::mutex> l(p.lock);
        if (!p.closed && int(p.free.size()) < MaxPooledSqlitePages) {
            p.free.push_back(block);
            return;
        }
    }
    p.base.xFree(block);
}

void* poolRealloc(void* block, int n) { return pool().base.xRealloc(block, n); }
int poolSize(void* block) { return pool().base.xSize(block); }
int poolRoundup(int n) { return isPageRequest(pool(), n) ? pool().pageBytes : pool().base.xRoundup(n); }
int poolInit(void* data) { return pool().base.xInit(data); }
void poolShutdown(void* data) { pool().base.xShutdown(data); }

}  // namespace

bool InstallSqlitePagePool()
{
    TPagePool& p = pool();
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &p.base) != SQLITE_OK) return false;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) return false;
    p.pageBytes = p.base.xRoundup(PageSize + header);
    p.free.reserve(MaxPooledSqlitePages);
    sqlite3_mem_methods methods{poolMalloc, poolFree,     poolRealloc,   poolSize,
                                poolRoundup, poolInit, poolShutdown, p.base.pAppData};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) return false;
    // Each page its own buffer, not a bulk block per connection, so that pages are let go one
    // by one into the pool.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    std::atexit(releaseAtExit);
    return true;
}

int PooledSqlitePages()
{
    TPagePool& p = pool();
    std::lock_guard<std::mutex> l(p.lock);
    return int(p.free.size());
}
