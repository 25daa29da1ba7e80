/* The floor of the command-line benchmark: the least a program can do to change the case of every
 * file name in a tree. It walks the tree with readdir and calls renameat once per file whose name
 * changes; no code page, no case-insensitive lookup, no guard against replacing another file.
 *
 *   cli_floor make ROOT FOLDERS FILES   lays out FOLDERS folders of FILES files each (mixed case)
 *   cli_floor upper ROOT                renames every file below ROOT to its upper-case name
 *   cli_floor lower ROOT                the same to lower case
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int upper;
static long renamed;

static int walk(int dfd)
{
    DIR* dir = fdopendir(dfd);
    if (!dir)
        return -1;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0 && walk(sub) != 0)
                fprintf(stderr, "%s: cannot walk\n", e->d_name);
        } else if (type == DT_REG) {
            char name[256];
            size_t n = strlen(e->d_name);
            int changes = 0;
            for (size_t i = 0; i <= n; ++i) {
                unsigned char c = (unsigned char)e->d_name[i];
                name[i] = (char)(upper ? toupper(c) : tolower(c));
                changes |= name[i] != e->d_name[i];
            }
            if (changes) {
                if (renameat(dirfd(dir), e->d_name, dirfd(dir), name) != 0)
                    perror(e->d_name);
                else
                    ++renamed;
            }
        }
    }
    closedir(dir);
    return 0;
}

static int make(const char* root, int folders, int files)
{
    char path[4096];
    if (mkdir(root, 0755) != 0 && errno != EEXIST)
        return perror(root), 1;
    for (int f = 0; f < folders; ++f) {
        snprintf(path, sizeof path, "%s/Folder %04d", root, f);
        if (mkdir(path, 0755) != 0 && errno != EEXIST)
            return perror(path), 1;
        for (int i = 0; i < files; ++i) {
            snprintf(path, sizeof path, "%s/Folder %04d/Report %d of the Quarter.txt", root, f, i);
            int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return perror(path), 1;
            close(fd);
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "make") == 0)
        return make(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (argc != 3 || (strcmp(argv[1], "upper") != 0 && strcmp(argv[1], "lower") != 0)) {
        fprintf(stderr, "usage: cli_floor make ROOT FOLDERS FILES | upper ROOT | lower ROOT\n");
        return 2;
    }
    upper = strcmp(argv[1], "upper") == 0;
    int fd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || walk(fd) != 0)
        return perror(argv[2]), 1;
    printf("%ld renamed\n", renamed);
    return 0;
}
