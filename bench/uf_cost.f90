! The unformatted statements uf_bench times in the library, as gfortran
! runs them: uf_cost N MODE FILE.  Mode 0 only makes the values and opens
! and closes the file (the bench takes its time off every other mode).
! 1 N records of one REAL(8), sequential WRITE; 2 the same records READ
! (the file of mode 1); 3 N REAL(8) in records of 2**20, sequential
! WRITE; 4 their READ; 5 and 6 the same through a stream unit.
program uf_cost
  implicit none
  integer(8) :: n, i, per
  integer :: mode
  character(len=256) :: arg, path
  real(8), allocatable :: x(:)
  real(8) :: acc, y
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, path)
  per = 2_8**20
  if (mode >= 3) then
    allocate (x(per))
  else
    allocate (x(1))
  end if
  do i = 1, size(x, kind=8)
    x(i) = i * 0.5d0
  end do
  acc = 0
  select case (mode)
  case (0)
    open (21, file=trim(path), form='unformatted')
  case (1)
    open (21, file=trim(path), form='unformatted', status='replace')
    do i = 1, n
      y = i
      write (21) y
    end do
  case (2)
    open (21, file=trim(path), form='unformatted', status='old')
    do i = 1, n
      read (21) y
      acc = acc + y
    end do
  case (3)
    open (21, file=trim(path), form='unformatted', status='replace')
    do i = 1, n / per
      write (21) x
    end do
  case (4)
    open (21, file=trim(path), form='unformatted', status='old')
    do i = 1, n / per
      read (21) x
      acc = acc + x(1)
    end do
  case (5)
    open (21, file=trim(path), form='unformatted', access='stream', status='replace')
    do i = 1, n / per
      write (21) x
    end do
  case (6)
    open (21, file=trim(path), form='unformatted', access='stream', status='old')
    do i = 1, n / per
      read (21) x
      acc = acc + x(1)
    end do
  end select
  close (21)
  if (acc < 0) print *, acc
end program uf_cost
