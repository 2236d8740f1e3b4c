namespace movena::utils {}
