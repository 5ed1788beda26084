* A tour of the store.
? "next_random:", V_RANDOM(0, 1)
