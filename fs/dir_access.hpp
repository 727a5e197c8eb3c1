// What a directory entered lets a walk do, on every platform that tells.
#pragma once

enum Dir_Access {
    access_read,    // read its entries and examine them
    access_search,  // examine entries by name only: a search of it cannot open
    access_none,    // nothing: the root of a kernel interface file system, which holds no file data
};
