// Keeps the test support library non-empty.
namespace rvl::test
{
int supportAnchor = 0;
}
