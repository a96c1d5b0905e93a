/* A read-only FUSE file system of two equal files, "a" and "stall", whose
 * read of "stall" never returns: it stands for a dead network share or a
 * FUSE server whose source has hung. When that read starts, the file named on
 * the command line is created, so a test knows the reader is stuck.
 *
 * Like a well-behaved server it gives up a request the kernel interrupts
 * (the reader's process is killed): once the kernel has handed a request to
 * the server, nothing else ends the reader, whatever the program does.
 *
 * usage: stall_fs MOUNTPOINT MARKER   (stays in the foreground)
 */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kFileSize = 64 * 1024 }; /* above the size read whole at once */
static const char* marker;

static int IsFile(const char* path) { return strcmp(path, "/a") == 0 || strcmp(path, "/stall") == 0; }

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!IsFile(path))
        return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = kFileSize;
    st->st_mtime = 1600000000;
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags)
{
    (void)offset, (void)fi, (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "a", NULL, 0, 0);
    fill(buf, "stall", NULL, 0, 0);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi)
{
    if (!IsFile(path))
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    fi->direct_io = 1; /* every read reaches us, none is served from the cache */
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)fi;
    if (strcmp(path, "/stall") == 0) {
        int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
        while (!fuse_interrupted())
            pause(); /* libfuse signals this thread when the request is interrupted */
        return -EINTR;
    }
    if (offset >= kFileSize)
        return 0;
    if (size > (size_t)(kFileSize - offset))
        size = (size_t)(kFileSize - offset);
    memset(buf, 'x', size);
    return (int)size;
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->intr = 1; /* an interrupted request's thread gets intr_signal */
    return NULL;
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .readdir = ReadDir,
    .open = Open,
    .read = Read,
};

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    marker = argv[2];
    char* args[] = {argv[0], "-f", "-o", "default_permissions", argv[1], NULL};
    return fuse_main(5, args, &kOperations, NULL);
}
