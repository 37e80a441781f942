/* A target of the consumer's own, compiled with the consumer's flags. */
int main(void) { return 0; }
