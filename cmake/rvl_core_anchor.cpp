// Keeps the program library non-empty whatever folders hold sources yet.
namespace rvl
{
int coreLibraryAnchor = 0;
}
